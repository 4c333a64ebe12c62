# Packages made by CPack from the install rules, in the build tree: a Debian package for Linux,
# media_VERSION_ARCH.deb, and media-VERSION-win64.zip for Windows. They are the same bytes from
# the same source: cpack-options.cmake dates them at the change log's newest entry, and
# reproducible.cmake makes each anew from the staged files in a fixed order with fixed modes.
set(CPACK_PACKAGE_VENDOR "the media authors")
set(CPACK_PACKAGE_CONTACT ${media_maintainer})
set(CPACK_PACKAGE_DESCRIPTION "\
media reads from standard input how many whole numbers follow, then the
numbers, writing the prompt nr= before each one, and at the end writes
Media aritmetica= and the arithmetic mean of the numbers greater than zero.
Zeros and negative numbers are read and ignored; at most ten numbers are
read. Output that cannot be written, and input that cannot be read, are
reported on standard error with exit status 1.")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_STRIP_FILES ON)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack-options.cmake)
set(CPACK_MEDIA_EPOCH ${media_epoch})
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/reproducible.cmake)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win64)
    set(media_package ${CPACK_PACKAGE_FILE_NAME}.zip)
    set(media_packaged_program ${CPACK_PACKAGE_FILE_NAME}/media.exe)
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    # Debian's name for the processor: a cross toolchain file states it, and dpkg knows this
    # machine's. A package with no name of its own would be labelled for another processor, so it
    # is not made.
    if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE AND NOT CMAKE_CROSSCOMPILING)
        execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE
                        CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE)
    endif()
    if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
        message(FATAL_ERROR "No Debian architecture is known for the processor "
                            "${CMAKE_SYSTEM_PROCESSOR}: a cross toolchain file names it in "
                            "CPACK_DEBIAN_PACKAGE_ARCHITECTURE, and dpkg names this machine's")
    endif()
    # The dependencies are what dpkg-shlibdeps finds the program needs; a cross-built program's
    # libraries are those of the cross root that the toolchain file names.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    if(CMAKE_CROSSCOMPILING)
        set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_FIND_ROOT_PATH}/lib)
    endif()
    set(media_package
        ${PROJECT_NAME}_${PROJECT_VERSION}_${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}.deb)
    set(CPACK_DEBIAN_FILE_NAME ${media_package})
    set(media_packaged_program usr/bin/media)
endif()
include(CPack)
