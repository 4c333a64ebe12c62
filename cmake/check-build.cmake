# Run by ctest beside the suite, to check what the build made: cmake -DCHECK=WHAT ... -P this file.
#   links:   PROGRAM needs only what its platform's users have (OBJDUMP lists it): on Windows the
#            DLLs that every Windows has, and the program is the tree's only one; a static program
#            no shared library; one on libc++ libc++.so.1 (WINDOWS, STATIC and LIBCXX say which).
#   install: `cmake --install BUILD` into PREFIX gives PROGRAM unchanged at INSTALLED and the
#            DOCUMENTS beside it (paths under PREFIX), and BUILD's uninstall.cmake then leaves
#            PREFIX empty.
#   stripped: PROGRAM, as packaged, keeps no symbols and no debug information, which a strip for
#            another processor would have failed to take away.
#   holds:   PACKAGE, an archive, holds FILES and the folders they are in, and nothing else.
#   rpm_install: rpm, installing PACKAGE into a new root, puts FILES (paths under /usr) there.
#   reproducible: CPACK, run on BUILD again under the umasks 002, 027 and 077, makes PACKAGES' bytes;
#            at a later SOURCE_DATE_EPOCH it makes the same bytes twice, though PROGRAM was
#            touched in between; and a SOURCE_DATE_EPOCH that is not a whole number is refused by
#            name, with no package made.
cmake_minimum_required(VERSION 3.25)
if(CHECK STREQUAL links)
    execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE dump
                    COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "(NEEDED +|DLL Name: )[^\n]+" needs "${dump}")
    string(REGEX REPLACE "(NEEDED +|DLL Name: )" "" needs "${needs}")
    list(SORT needs)
    cmake_path(GET PROGRAM PARENT_PATH tree)
    if(WINDOWS)
        if(NOT needs STREQUAL "KERNEL32.dll;msvcrt.dll")
            message(FATAL_ERROR "${PROGRAM} imports ${needs}, not just KERNEL32.dll and msvcrt.dll")
        elseif(EXISTS ${tree}/media)
            message(FATAL_ERROR "${tree} holds a program named media besides ${PROGRAM}")
        endif()
    elseif(STATIC AND needs)
        message(FATAL_ERROR "${PROGRAM} is static, yet needs ${needs}")
    elseif(LIBCXX AND NOT "libc++.so.1" IN_LIST needs)
        message(FATAL_ERROR "${PROGRAM} is not linked with libc++.so.1 but with ${needs}")
    endif()
elseif(CHECK STREQUAL install)
    file(REMOVE_RECURSE ${PREFIX})
    execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} OUTPUT_QUIET
                    COMMAND_ERROR_IS_FATAL ANY)
    file(SHA256 ${PROGRAM} built)
    file(SHA256 ${PREFIX}/${INSTALLED} installed)
    if(NOT installed STREQUAL built)
        message(FATAL_ERROR "${PREFIX}/${INSTALLED} is not the program that the build made")
    endif()
    foreach(document IN LISTS DOCUMENTS)
        if(NOT EXISTS ${PREFIX}/${document})
            message(FATAL_ERROR "cmake --install did not install ${document}")
        endif()
    endforeach()
    execute_process(COMMAND ${CMAKE_COMMAND} -DPREFIX=${PREFIX} -P ${BUILD}/uninstall.cmake
                    COMMAND_ERROR_IS_FATAL ANY)
    file(GLOB_RECURSE left LIST_DIRECTORIES true ${PREFIX}/*)
    if(left)
        message(FATAL_ERROR "uninstall.cmake left ${left}")
    endif()
elseif(CHECK STREQUAL stripped)
    execute_process(COMMAND ${OBJDUMP} --syms --section-headers ${PROGRAM} OUTPUT_VARIABLE dump
                    COMMAND_ERROR_IS_FATAL ANY)
    if(NOT dump MATCHES "SYMBOL TABLE:\nno symbols" OR dump MATCHES "[.]debug")
        message(FATAL_ERROR "${PROGRAM} is not stripped:\n${dump}")
    endif()
elseif(CHECK STREQUAL holds)
    execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${PACKAGE} OUTPUT_VARIABLE listed
                    COMMAND_ERROR_IS_FATAL ANY)
    string(STRIP "${listed}" listed)
    string(REPLACE "\n" ";" listed "${listed}")
    list(FILTER listed EXCLUDE REGEX "/$")
    list(SORT listed)
    if(NOT listed STREQUAL FILES)
        message(FATAL_ERROR "${PACKAGE} holds ${listed}, not ${FILES}")
    endif()
elseif(CHECK STREQUAL rpm_install)
    # rpm reads quotes and blanks in a path as a shell would, so the package and the root are in
    # a new folder of the system's temporary one.
    execute_process(COMMAND mktemp -d OUTPUT_VARIABLE scratch OUTPUT_STRIP_TRAILING_WHITESPACE
                    COMMAND_ERROR_IS_FATAL ANY)
    set(root ${scratch}/root)
    file(COPY_FILE ${PACKAGE} ${scratch}/package.rpm)
    execute_process(COMMAND rpm --root ${root} --dbpath /var/lib/rpm --initdb
                    RESULT_VARIABLE failed)
    if(NOT failed)
        execute_process(COMMAND rpm --root ${root} --dbpath /var/lib/rpm -i --nodeps --ignorearch
                                --noscripts ${scratch}/package.rpm
                        RESULT_VARIABLE failed)
    endif()
    file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${root}/usr ${root}/usr/*)
    file(REMOVE_RECURSE ${scratch})
    list(SORT installed)
    if(failed)
        message(FATAL_ERROR "rpm failed to install ${PACKAGE}")
    elseif(NOT installed STREQUAL FILES)
        message(FATAL_ERROR "rpm installed ${installed} under /usr, not ${FILES}")
    endif()
elseif(CHECK STREQUAL reproducible)
    set(again ${BUILD}/made-again)
    file(REMOVE_RECURSE ${again})
    string(TIMESTAMP now %s UTC)
    math(EXPR future "${now} + 100000000")
    foreach(run 002 027 077 later later-touched 1e9)
        set(cpack ${CPACK} --config ${BUILD}/CPackConfig.cmake -B ${again}/${run})
        if(run MATCHES "^0")
            set(cpack sh -c "umask ${run} && exec \"$@\"" sh ${cpack})
        elseif(run MATCHES "^later")
            file(TOUCH_NOCREATE ${PROGRAM})
            set(cpack ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${future} ${cpack})
        else()
            set(cpack ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${run} ${cpack})
        endif()
        execute_process(COMMAND ${cpack} RESULT_VARIABLE failed OUTPUT_VARIABLE said
                        ERROR_VARIABLE said)
        if(run STREQUAL 1e9)
            file(GLOB left ${again}/${run}/*.*)
            if(NOT failed OR NOT said MATCHES "SOURCE_DATE_EPOCH is \"1e9\"")
                message(FATAL_ERROR "SOURCE_DATE_EPOCH=1e9 was not refused by name:\n${said}")
            elseif(left)
                message(FATAL_ERROR "a refused SOURCE_DATE_EPOCH left ${left}")
            endif()
        elseif(failed)
            message(FATAL_ERROR "cpack failed (${run}):\n${said}")
        endif()
    endforeach()
    foreach(package IN LISTS PACKAGES)
        cmake_path(GET package FILENAME name)
        file(SHA256 ${package} made)
        foreach(run 002 027 077 later later-touched)
            file(SHA256 ${again}/${run}/${name} made_${run})
        endforeach()
        if(NOT made_002 STREQUAL made OR NOT made_027 STREQUAL made OR NOT made_077 STREQUAL made)
            message(FATAL_ERROR "${name} differs when made under another umask")
        elseif(NOT made_later STREQUAL made_later-touched)
            message(FATAL_ERROR "${name} differs when made again at a later SOURCE_DATE_EPOCH")
        endif()
    endforeach()
    file(REMOVE_RECURSE ${again})
else()
    message(FATAL_ERROR "CHECK must be links, install, stripped, holds, rpm_install or reproducible, "
                        "not \"${CHECK}\"")
endif()
