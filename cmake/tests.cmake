# What ctest runs in a build tree.
#
# The suite is a project of its own, built for this machine even when the program is cross-built.
# It starts the program as a user would, under the emulator that the toolchain file names when it
# is cross-built, and is told the platform it is built for and the package it ships in, whose own
# program it tests too.
enable_testing()
if(NOT CMAKE_CROSSCOMPILING)
    set(compiler -DCMAKE_CXX_COMPILER:FILEPATH=${CMAKE_CXX_COMPILER})
endif()
string(TOUPPER "${CMAKE_BUILD_TYPE}" type)
include(ExternalProject)
ExternalProject_Add(tests
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/tests
    BINARY_DIR ${PROJECT_BINARY_DIR}/tests
    CMAKE_CACHE_ARGS ${compiler}
                     -DCMAKE_BUILD_TYPE:STRING=${CMAKE_BUILD_TYPE}
                     -DCMAKE_CXX_FLAGS:STRING=${CMAKE_CXX_FLAGS}
                     -DCMAKE_CXX_FLAGS_${type}:STRING=${CMAKE_CXX_FLAGS_${type}}
                     -DCMAKE_COMPILE_WARNING_AS_ERROR:BOOL=${CMAKE_COMPILE_WARNING_AS_ERROR}
                     -DCMAKE_EXPORT_COMPILE_COMMANDS:BOOL=${CMAKE_EXPORT_COMPILE_COMMANDS}
                     -DMEDIA_SYSTEM:STRING=${CMAKE_SYSTEM_NAME}
                     -DMEDIA_PROCESSOR:STRING=${CMAKE_SYSTEM_PROCESSOR}
                     -DMEDIA_LIBCXX:BOOL=${MEDIA_LIBCXX}
                     -DMEDIA_EMULATOR:STRING=${CMAKE_CROSSCOMPILING_EMULATOR}
                     -DMEDIA_LAUNCHER:STRING=${MEDIA_TEST_LAUNCHER}
                     -DMEDIA_PROGRAM:FILEPATH=$<TARGET_FILE:media>
                     -DMEDIA_PACKAGE:FILEPATH=${CPACK_PACKAGE_DIRECTORY}/${media_package}
                     -DMEDIA_PACKAGED_PROGRAM:STRING=${media_packaged_program}
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")
file(CONFIGURE OUTPUT tests.cmake CONTENT "subdirs(tests)\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${PROJECT_BINARY_DIR}/tests.cmake)

# Beside the suite, what the build made: what the program links with, and what installing it
# gives and removing it takes away; labelled "package", with the suite's run on the packaged
# program, that program stripped, what the package holds, that it is the same bytes when made
# again under another umask or at another SOURCE_DATE_EPOCH, and what lintian finds in a Debian
# one.
set(check -P ${PROJECT_SOURCE_DIR}/cmake/check-build.cmake)
set(unpacked ${PROJECT_BINARY_DIR}/tests/unpacked/${media_packaged_program})
set(package ${CPACK_PACKAGE_DIRECTORY}/${media_package})
add_test(NAME links COMMAND ${CMAKE_COMMAND} -DCHECK=links -DPROGRAM=$<TARGET_FILE:media>
                            -DOBJDUMP=${CMAKE_OBJDUMP} -DWINDOWS=${WIN32}
                            -DSTATIC=${MEDIA_STATIC} -DLIBCXX=${MEDIA_LIBCXX} ${check})
add_test(NAME install COMMAND ${CMAKE_COMMAND} -DCHECK=install -DBUILD=${PROJECT_BINARY_DIR}
                              -DPREFIX=${PROJECT_BINARY_DIR}/installed
                              -DPROGRAM=$<TARGET_FILE:media> -DINSTALLED=${media_installed}
                              "-DDOCUMENTS=${media_documents}" ${check})
add_test(NAME stripped COMMAND ${CMAKE_COMMAND} -DCHECK=stripped -DOBJDUMP=${CMAKE_OBJDUMP}
                               -DPROGRAM=${unpacked} ${check})
set_tests_properties(stripped PROPERTIES FIXTURES_REQUIRED packaged)
add_test(NAME reproducible COMMAND ${CMAKE_COMMAND} -DCHECK=reproducible -DBUILD=${PROJECT_BINARY_DIR}
                                   -DCPACK=${CMAKE_CPACK_COMMAND} -DPACKAGE=${package}
                                   -DPROGRAM=$<TARGET_FILE:media> ${check})
set(media_package_checks stripped reproducible)
if(WIN32)
    cmake_path(GET media_packaged_program PARENT_PATH folder)
    list(APPEND media_documents ${media_installed})
    list(SORT media_documents)
    list(TRANSFORM media_documents PREPEND ${folder}/)
    add_test(NAME zip COMMAND ${CMAKE_COMMAND} -DCHECK=zip -DPACKAGE=${package}
                          "-DFILES=${media_documents}" ${check})
    list(APPEND media_package_checks zip)
else()
    find_program(MEDIA_LINTIAN lintian)
    if(MEDIA_LINTIAN)
        add_test(NAME lintian COMMAND ${MEDIA_LINTIAN} --fail-on error,warning ${package})
        list(APPEND media_package_checks lintian)
    endif()
endif()
# CPack takes a path that is not ASCII only in a locale with UTF-8 characters.
set_tests_properties(${media_package_checks} PROPERTIES LABELS package ENVIRONMENT LC_ALL=C.UTF-8)

# With MEDIA_LINT, labelled "lint", the checks that CI makes of the sources, each where its tool
# is installed, in the version that the project's settings are written for: the layout that
# .clang-format gives, no finding of clang-tidy's with .clang-tidy, and not a warning from groff,
# mandoc or man about the manual page as the build fills it in. And a processor with no Debian
# name is refused when configuring, by its name.
if(MEDIA_LINT)
    set(sources main.cpp tests/harness.cpp tests/harness.h tests/media_test.cpp)
    find_program(MEDIA_CLANG_FORMAT clang-format-14)
    if(MEDIA_CLANG_FORMAT)
        add_test(NAME layout COMMAND ${MEDIA_CLANG_FORMAT} --dry-run --Werror ${sources}
                 WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
        list(APPEND lint layout)
    endif()
    find_program(MEDIA_CLANG_TIDY clang-tidy-14)
    if(MEDIA_CLANG_TIDY)
        foreach(source main.cpp tests/harness.cpp tests/media_test.cpp)
            cmake_path(GET source PARENT_PATH tree)
            cmake_path(GET source STEM name)
            add_test(NAME tidy_${name}
                     COMMAND ${MEDIA_CLANG_TIDY} -p ${PROJECT_BINARY_DIR}/${tree} --quiet ${source}
                     WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
            list(APPEND lint tidy_${name})
        endforeach()
    endif()
    # Each formatter of the manual page passes when it prints nothing.
    set(page ${PROJECT_BINARY_DIR}/media.1)
    find_program(MEDIA_GROFF groff)
    find_program(MEDIA_MANDOC mandoc)
    find_program(MEDIA_MAN man)
    if(MEDIA_GROFF)
        add_test(NAME manual_groff COMMAND ${MEDIA_GROFF} -man -ww -z ${page})
        list(APPEND silent manual_groff)
    endif()
    if(MEDIA_MANDOC)
        add_test(NAME manual_mandoc COMMAND ${MEDIA_MANDOC} -Tlint ${page})
        list(APPEND silent manual_mandoc)
    endif()
    if(MEDIA_MAN)
        add_test(NAME manual_man
                 COMMAND sh -c "exec \"$0\" --warnings -l \"$1\" >/dev/null" ${MEDIA_MAN} ${page})
        list(APPEND silent manual_man)
    endif()
    if(silent)
        set_tests_properties(${silent} PROPERTIES FAIL_REGULAR_EXPRESSION ".")
    endif()
    add_test(NAME unknown_processor
             COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${PROJECT_BINARY_DIR}/sparc64
                     -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=sparc64 -DBUILD_TESTING=OFF)
    set_tests_properties(unknown_processor PROPERTIES PASS_REGULAR_EXPRESSION
                         "No Debian architecture is known for the processor sparc64")
    set_tests_properties(${lint} ${silent} unknown_processor PROPERTIES LABELS lint)
endif()
