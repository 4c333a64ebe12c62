# Run by ctest beside the suite, to check what the build made: cmake -DCHECK=WHAT ... -P this file.
#   links:   PROGRAM needs only what its platform's users have (OBJDUMP lists it): on Windows the
#            DLLs that every Windows has, and the program is the tree's only one; a static program
#            no shared library; one on libc++ libc++.so.1 (WINDOWS, STATIC and LIBCXX say which).
#   install: `cmake --install BUILD` into PREFIX gives PROGRAM unchanged at INSTALLED and the
#            DOCUMENTS beside it (paths under PREFIX).
#   stripped: PROGRAM, as packaged, keeps no symbols and no debug information, which a strip for
#            another processor would have failed to take away.
#   zip:     PACKAGE holds FILES and nothing else.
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
elseif(CHECK STREQUAL stripped)
    execute_process(COMMAND ${OBJDUMP} --syms --section-headers ${PROGRAM} OUTPUT_VARIABLE dump
                    COMMAND_ERROR_IS_FATAL ANY)
    if(NOT dump MATCHES "SYMBOL TABLE:\nno symbols" OR dump MATCHES "[.]debug")
        message(FATAL_ERROR "${PROGRAM} is not stripped:\n${dump}")
    endif()
elseif(CHECK STREQUAL zip)
    execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${PACKAGE} OUTPUT_VARIABLE listed
                    COMMAND_ERROR_IS_FATAL ANY)
    string(STRIP "${listed}" listed)
    string(REPLACE "\n" ";" listed "${listed}")
    if(NOT listed STREQUAL FILES)
        message(FATAL_ERROR "${PACKAGE} holds ${listed}, not ${FILES}")
    endif()
else()
    message(FATAL_ERROR "CHECK must be links, install, stripped or zip, not \"${CHECK}\"")
endif()
