# What ctest runs in a build tree.
#
# The suite is a project of its own, tests/, configured when this tree is, so that what it lacks
# stops the configure, and built with this tree, always for the machine that builds: a
# cross-built program's suite is built with that machine's compiler and flags (CXX_FOR_BUILD,
# CXXFLAGS_FOR_BUILD and LDFLAGS_FOR_BUILD where the builder gives them, as Debian's do; the
# system's c++ otherwise), never the target's. What this build is given reaches the suite's: the
# build type, where to find GoogleTest or not to, and, where the program is built for this
# machine, the compiler, its flags, the linker's flags and the roots to search. The suite starts
# the program as a user would, under the emulator that the toolchain file names when it is
# cross-built (where there is none, the program cannot run here, and only the checks of what the
# build made are tests), and is told the platform it is built for and, with MEDIA_TEST_PACKAGES,
# the packages it ships in, whose own programs it tests too.
enable_testing()
# The program is on LLVM's libc++ with MEDIA_LIBCXX, or where the builder's flags choose it
# (-stdlib=libc++), or the compiler's default is libc++; and on the C library that its headers
# name: GNU's (glibc), MinGW-w64's msvcrt on Windows, and on another Linux musl, which names
# itself nowhere.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_QUIET ON)
if(MEDIA_LIBCXX)
    set(libcxx ON)
else()
    check_cxx_source_compiles("#include <cstddef>
                               #ifndef _LIBCPP_VERSION
                               #error GNU's C++ library
                               #endif
                               int main() {}" MEDIA_ON_LIBCXX)
    set(libcxx ${MEDIA_ON_LIBCXX})
endif()
check_cxx_source_compiles("#include <cstdio>
                           #ifndef __GLIBC__
                           #error no GNU C library
                           #endif
                           int main() {}" MEDIA_ON_GLIBC)
if(MEDIA_ON_GLIBC)
    set(libc glibc)
elseif(WIN32)
    set(libc msvcrt)
else()
    set(libc musl)
endif()
string(TOUPPER "${CMAKE_BUILD_TYPE}" type)
set(given CMAKE_BUILD_TYPE CMAKE_COMPILE_WARNING_AS_ERROR CMAKE_EXPORT_COMPILE_COMMANDS
          CMAKE_MAKE_PROGRAM CMAKE_PREFIX_PATH GTest_DIR GTEST_ROOT MEDIA_GTEST_SOURCE
          CMAKE_DISABLE_FIND_PACKAGE_GTest
          CMAKE_REQUIRE_FIND_PACKAGE_GTest)
set(machine "")
if(CMAKE_CROSSCOMPILING)
    list(APPEND machine --unset=CXX --unset=CXXFLAGS --unset=CPPFLAGS --unset=LDFLAGS)
    foreach(variable CXX CXXFLAGS LDFLAGS)
        if(DEFINED ENV{${variable}_FOR_BUILD})
            list(APPEND machine "${variable}=$ENV{${variable}_FOR_BUILD}")
        endif()
    endforeach()
else()
    list(APPEND given CMAKE_CXX_COMPILER CMAKE_CXX_FLAGS CMAKE_CXX_FLAGS_${type}
                      CMAKE_EXE_LINKER_FLAGS CMAKE_EXE_LINKER_FLAGS_${type} CMAKE_FIND_ROOT_PATH
                      CMAKE_SYSROOT)
endif()
set(args "")
foreach(variable IN LISTS given)
    if(DEFINED ${variable})
        string(REPLACE ";" "\\;" value "${${variable}}")
        list(APPEND args "-D${variable}=${value}")
    endif()
endforeach()
if(MEDIA_TEST_PACKAGES)
    list(TRANSFORM media_packages PREPEND ${CPACK_PACKAGE_DIRECTORY}/ OUTPUT_VARIABLE packages)
    set(kinds ${media_package_kinds})
    set(programs ${media_packaged_programs})
endif()
# The suite follows the system calls of a program that it starts directly with strace, where that
# is installed; where it is not, that check is left out, and the configure says so.
set(strace "")
if(NOT CMAKE_CROSSCOMPILING AND NOT MEDIA_TEST_LAUNCHER)
    find_program(MEDIA_STRACE strace)
    if(MEDIA_STRACE)
        set(strace ${MEDIA_STRACE})
    else()
        message(STATUS "No system-call check of the program: strace is not installed")
    endif()
endif()
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    message(STATUS "No tests of the program: it is built for ${CMAKE_SYSTEM_NAME} on "
                   "${CMAKE_SYSTEM_PROCESSOR}, and no emulator (CMAKE_CROSSCOMPILING_EMULATOR) "
                   "runs it here")
else()
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ${machine}
                            ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR}/tests
                            -B ${PROJECT_BINARY_DIR}/tests -G ${CMAKE_GENERATOR} ${args}
                            -DMEDIA_SYSTEM=${CMAKE_SYSTEM_NAME}
                            -DMEDIA_PROCESSOR=${CMAKE_SYSTEM_PROCESSOR}
                            -DMEDIA_LIBC=${libc}
                            -DMEDIA_LIBCXX=${libcxx}
                            "-DMEDIA_EMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
                            "-DMEDIA_LAUNCHER=${MEDIA_TEST_LAUNCHER}"
                            "-DMEDIA_STRACE=${strace}"
                            -DMEDIA_PROGRAM=${PROJECT_BINARY_DIR}/media${CMAKE_EXECUTABLE_SUFFIX}
                            "-DMEDIA_PACKAGES=${packages}"
                            "-DMEDIA_PACKAGED_PROGRAMS=${programs}"
                            "-DMEDIA_PACKAGE_KINDS=${kinds}"
                    RESULT_VARIABLE failed OUTPUT_QUIET ERROR_VARIABLE said)
    if(failed)
        message(FATAL_ERROR "The tests cannot be built:\n${said}")
    endif()
    # A make build makes the tests with its own make, which shares its jobs.
    if(CMAKE_GENERATOR MATCHES "Makefiles")
        set(build_tests $(MAKE) -C ${PROJECT_BINARY_DIR}/tests)
    else()
        set(build_tests ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR}/tests)
    endif()
    add_custom_target(tests ALL COMMAND ${build_tests} VERBATIM)
    # With MEDIA_TEST_GUIDE, which the quick preset sets, the commands that HACKING.md gives for
    # choosing tests, which name that preset, run in its tree as HACKING gives them.
    if(MEDIA_TEST_GUIDE)
        cmake_path(GET CMAKE_CTEST_COMMAND PARENT_PATH ctest_folder)
        add_test(NAME guide COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}
                                    -DBUILD=${PROJECT_BINARY_DIR} -DSUITE=media_test
                                    -P ${CMAKE_CURRENT_LIST_DIR}/guide.cmake)
        set_tests_properties(guide PROPERTIES ENVIRONMENT_MODIFICATION
                             PATH=path_list_prepend:${ctest_folder})
    endif()
    file(CONFIGURE OUTPUT tests.cmake CONTENT "subdirs(tests)\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${PROJECT_BINARY_DIR}/tests.cmake)
endif()

# With MEDIA_LINT, labelled "lint", the checks of the sources: the layout that .clang-format
# gives, no finding of clang-tidy's with .clang-tidy, and not a warning from groff, mandoc or man
# about the manual page as the build fills it in; the presets of the Linux platforms are what their
# toolchain files make, and the README names their architectures (cmake/presets/linux.cmake); and
# a processor with no Debian name gets no Debian package, saying so by its name. The sources and settings are written for clang-format
# and clang-tidy 14 and later (Debian 12 has 14, Debian 13 19), by either name, clang-format or
# clang-format-N. A check asked for is never left out: where its tool is missing, the configure
# stops and names it.
if(MEDIA_LINT)
    function(media_clang_14_or_later result candidate)
        execute_process(COMMAND ${candidate} --version OUTPUT_VARIABLE said ERROR_QUIET)
        if(NOT said MATCHES "version ([0-9]+)" OR CMAKE_MATCH_1 LESS 14)
            set(${result} FALSE PARENT_SCOPE)
        endif()
    endfunction()
    foreach(tool clang-format clang-tidy)
        set(names ${tool})
        foreach(version RANGE 30 14 -1)
            list(APPEND names ${tool}-${version})
        endforeach()
        string(MAKE_C_IDENTIFIER "MEDIA_${tool}" variable)
        string(TOUPPER ${variable} variable)
        find_program(${variable} NAMES ${names} VALIDATOR media_clang_14_or_later)
    endforeach()
    find_program(MEDIA_GROFF groff)
    find_program(MEDIA_MANDOC mandoc)
    find_program(MEDIA_MAN man)
    set(missing "")
    foreach(tool CLANG_FORMAT:clang-format CLANG_TIDY:clang-tidy GROFF:groff MANDOC:mandoc MAN:man)
        string(REPLACE ":" ";" tool ${tool})
        list(GET tool 0 variable)
        if(NOT MEDIA_${variable})
            list(GET tool 1 name)
            list(APPEND missing ${name})
        endif()
    endforeach()
    if(missing)
        string(JOIN ", " missing ${missing})
        message(FATAL_ERROR "The checks of the sources (MEDIA_LINT) need ${missing}, not found: "
                            "clang-format and clang-tidy 14 or later, groff, mandoc and man (on "
                            "Debian: apt-get install clang-format clang-tidy groff-base mandoc "
                            "man-db).")
    endif()
    set(sources main.cpp tests/dialogue.h tests/documents_test.cpp tests/expected.h tests/harness.cpp
                tests/harness.h tests/harness_test.cpp tests/media_test.cpp tests/probe.cpp
                tests/shell.cpp tests/start.cpp tests/streams_test.cpp)
    add_test(NAME layout COMMAND ${MEDIA_CLANG_FORMAT} --dry-run --Werror ${sources}
             WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
    # clang-tidy checks each source file, with its headers, and takes longest of all, so its
    # checks start first.
    set(compiled ${sources})
    list(FILTER compiled INCLUDE REGEX "[.]cpp$")
    set(tidy "")
    foreach(source IN LISTS compiled)
        cmake_path(GET source PARENT_PATH tree)
        cmake_path(GET source STEM name)
        add_test(NAME tidy_${name}
                 COMMAND ${MEDIA_CLANG_TIDY} -p ${PROJECT_BINARY_DIR}/${tree} --quiet ${source}
                 WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
        list(APPEND tidy tidy_${name})
    endforeach()
    set_tests_properties(${tidy} PROPERTIES COST 1000)
    set(lint layout ${tidy})
    # Each formatter of the manual page passes when it prints nothing.
    set(page ${media_page})
    add_test(NAME manual_groff COMMAND ${MEDIA_GROFF} -man -ww -z ${page})
    add_test(NAME manual_mandoc COMMAND ${MEDIA_MANDOC} -Tlint ${page})
    add_test(NAME manual_man
             COMMAND sh -c "exec \"$0\" --warnings -l \"$1\" >/dev/null" ${MEDIA_MAN} ${page})
    set(silent manual_groff manual_mandoc manual_man)
    set_tests_properties(${silent} PROPERTIES FAIL_REGULAR_EXPRESSION ".")
    add_test(NAME unknown_processor
             COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${PROJECT_BINARY_DIR}/sparc64
                     -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=sparc64 -DBUILD_TESTING=OFF)
    set_tests_properties(unknown_processor PROPERTIES PASS_REGULAR_EXPRESSION
                         "No Debian package: no Debian architecture is known for the processor sparc64")
    add_test(NAME presets COMMAND ${CMAKE_COMMAND} -DCHECK=ON
                                  -P ${PROJECT_SOURCE_DIR}/cmake/presets/linux.cmake)
    set_tests_properties(${lint} ${silent} unknown_processor presets PROPERTIES LABELS lint)
endif()

# Beside the suite, what the build made: what the program links with, and what installing it
# gives and removing it takes away, whatever DESTDIR says. With MEDIA_TEST_PACKAGES, labelled
# "package": the suite's runs on the packaged programs, each of those programs stripped, what an
# archive holds, that the packages are the same bytes when made again under another umask or at
# another SOURCE_DATE_EPOCH, what lintian finds in a Debian package and rpmlint, with the
# settings of cmake/packages/rpmlint.toml, in an rpm one, where an rpm package puts its
# files as rpm reads them, and, with MEDIA_HARDENED, that a Debian or rpm package's program is
# hardened as hardening-check (devscripts) sees it. These tools keep their files in a home of
# the build tree's, and lintian its own in a temporary folder that it is given for the run.
set(check -P ${CMAKE_CURRENT_LIST_DIR}/check-build.cmake)
add_test(NAME links COMMAND ${CMAKE_COMMAND} -DCHECK=links -DPROGRAM=$<TARGET_FILE:media>
                            -DOBJDUMP=${CMAKE_OBJDUMP} -DWINDOWS=${WIN32}
                            -DSTATIC=${MEDIA_STATIC} -DLIBCXX=${libcxx} ${check})
# The install goes into a folder of the build tree's, as DESTDIR, with the prefix the build was
# given (a Windows program's, a Windows path, is /media there).
if(WIN32)
    set(prefix /media)
else()
    set(prefix ${CMAKE_INSTALL_PREFIX})
endif()
add_test(NAME install COMMAND ${CMAKE_COMMAND} -DCHECK=install -DBUILD=${PROJECT_BINARY_DIR}
                              -DDESTDIR=${PROJECT_BINARY_DIR}/installed -DPREFIX=${prefix}
                              -DPROGRAM=$<TARGET_FILE:media> -DINSTALLED=${media_installed}
                              "-DFILES=${media_files}"
                              "-DFOLDERS=${media_folders}" ${check})
if(NOT MEDIA_TEST_PACKAGES)
    return()
endif()
add_test(NAME reproducible COMMAND ${CMAKE_COMMAND} -DCHECK=reproducible -DBUILD=${PROJECT_BINARY_DIR}
                                   -DCPACK=${CMAKE_CPACK_COMMAND} "-DPACKAGES=${packages}"
                                   -DPROGRAM=$<TARGET_FILE:media> ${check})
set(media_package_checks reproducible)
# A check whose tool is not installed is left out, and the configure says so.
find_program(MEDIA_LINTIAN lintian)
find_program(MEDIA_RPMLINT rpmlint)
set(packaged_kinds ${media_package_kinds})
if("deb" IN_LIST packaged_kinds AND NOT MEDIA_LINTIAN)
    message(STATUS "No lintian check of the Debian package: lintian is not installed")
endif()
if("rpm" IN_LIST packaged_kinds AND NOT MEDIA_RPMLINT)
    message(STATUS "No rpmlint check of the rpm package: rpmlint is not installed")
endif()
# hardening-check judges the program as the release that it comes with judges its own: it does
# not ask for the protection of control flow of x86 (IBT and shadow stacks), which no Debian
# program has while Debian's C library lacks it, nor for the protection of branches of 64-bit ARM
# (BTI and PAC, which Debian 13's hardening-check knows) but on that processor.
if(MEDIA_HARDENED AND (deb IN_LIST packaged_kinds OR rpm IN_LIST packaged_kinds))
    find_program(MEDIA_HARDENING_CHECK hardening-check)
    if(MEDIA_HARDENING_CHECK)
        execute_process(COMMAND ${MEDIA_HARDENING_CHECK} --help OUTPUT_VARIABLE knows ERROR_QUIET)
        set(hardening_waived --nocfprotection)
        if(knows MATCHES "--nobranchprotection" AND NOT CMAKE_SYSTEM_PROCESSOR STREQUAL aarch64)
            list(APPEND hardening_waived --nobranchprotection)
        endif()
    else()
        message(STATUS "No hardening-check of the packaged program: hardening-check is not "
                       "installed (Debian's devscripts)")
    endif()
endif()
foreach(package kind program IN ZIP_LISTS packages media_package_kinds media_packaged_programs)
    set(unpacked ${PROJECT_BINARY_DIR}/tests/unpacked/${kind}/${program})
    add_test(NAME stripped_${kind}
             COMMAND ${CMAKE_COMMAND} -DCHECK=stripped -DOBJDUMP=${CMAKE_OBJDUMP}
                     -DPROGRAM=${unpacked} ${check})
    list(APPEND media_package_checks stripped_${kind})
    if((kind STREQUAL deb OR kind STREQUAL rpm) AND MEDIA_HARDENED AND MEDIA_HARDENING_CHECK)
        add_test(NAME hardened_${kind}
                 COMMAND ${MEDIA_HARDENING_CHECK} ${hardening_waived} --quiet ${unpacked})
        list(APPEND media_package_checks hardened_${kind})
    endif()
    # An archive holds the installed files in one folder, the program's.
    if(kind STREQUAL zip OR kind STREQUAL tar)
        cmake_path(GET program PARENT_PATH folder)
        string(REGEX REPLACE "/${CMAKE_INSTALL_BINDIR}$" "" folder ${folder})
        list(TRANSFORM media_files PREPEND ${folder}/ OUTPUT_VARIABLE held)
        add_test(NAME holds_${kind} COMMAND ${CMAKE_COMMAND} -DCHECK=holds -DPACKAGE=${package}
                                            "-DFILES=${held}" ${check})
        list(APPEND media_package_checks holds_${kind})
    elseif(kind STREQUAL deb AND MEDIA_LINTIAN)
        # lintian leaves files in the temporary folder, so it gets one of its own for the run.
        add_test(NAME lintian
                 COMMAND sh -c "dir=$(mktemp -d) && TMPDIR=$dir \"$0\" --fail-on error,warning \"$1\"
                                status=$?; rm -rf \"$dir\"; exit $status" ${MEDIA_LINTIAN} ${package})
        list(APPEND media_package_checks lintian)
    elseif(kind STREQUAL rpm)
        if(MEDIA_RPMLINT)
            add_test(NAME rpmlint COMMAND ${MEDIA_RPMLINT} --config
                                          ${PROJECT_SOURCE_DIR}/cmake/packages/rpmlint.toml ${package})
            list(APPEND media_package_checks rpmlint)
        endif()
        list(SORT media_rpm_files)
        add_test(NAME rpm_files COMMAND ${CMAKE_COMMAND} -DCHECK=rpm_files -DPACKAGE=${package}
                                        "-DFILES=${media_rpm_files}" ${check})
        list(APPEND media_package_checks rpm_files)
    endif()
endforeach()
# CPack's archive library takes a path that is not ASCII only in a locale with UTF-8 characters.
set(home ${PROJECT_BINARY_DIR}/tests/home)
file(MAKE_DIRECTORY ${home})
set_tests_properties(${media_package_checks} PROPERTIES LABELS package ENVIRONMENT
                     "LC_ALL=C.UTF-8;HOME=${home}")
