# Packages made by CPack from the install rules, in the build tree: a Debian package for Linux,
# media_VERSION_ARCH.deb, and media-VERSION-win64.zip for Windows. They are the same bytes from
# the same commit: cpack-options.cmake dates them at the last commit, and reproducible.cmake makes
# each anew from the staged files in a fixed order with fixed modes.
set(CPACK_PACKAGE_VENDOR "the media authors")
set(CPACK_PACKAGE_CONTACT "the media authors <maintainers@users.noreply.c-seed-5381c7b5.example>")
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
set(CPACK_MEDIA_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/reproducible.cmake)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win64)
    set(media_package ${CPACK_PACKAGE_FILE_NAME}.zip)
    set(media_packaged_program ${CPACK_PACKAGE_FILE_NAME}/media.exe)
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    # Debian's names for the processors built here; CPack asks dpkg for any other.
    if(CMAKE_SYSTEM_PROCESSOR STREQUAL x86_64)
        set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
    elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL aarch64)
        set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
    endif()
    # dpkg-shlibdeps reads the libraries of this machine, not those of Debian's cross root, so a
    # cross-built package states what the same program needs when built on its own platform.
    if(CMAKE_CROSSCOMPILING)
        set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libstdc++6 (>= 4.2.1)")
    else()
        set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    endif()
    set(media_package
        ${PROJECT_NAME}_${PROJECT_VERSION}_${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}.deb)
    set(CPACK_DEBIAN_FILE_NAME ${media_package})
    set(media_packaged_program usr/bin/media)
endif()
include(CPack)
