# Read by ctest as it starts, from the tests' build tree, which calls media_package() once for each
# package, with the build's own program in MEDIA_TESTED and cmake in MEDIA_CMAKE. The suite runs
# once against each distinct program: against a packaged one only where its bytes are those of no
# program already tested.
#
# media_package(KIND PACKAGE UNPACKED PROGRAM SUITE...) unpacks PACKAGE, whose kind KIND is deb,
# rpm, tar or zip, into UNPACKED. Where the program there, UNPACKED/PROGRAM, is the same bytes as
# one in MEDIA_TESTED, the test KIND:same_program compares the two; elsewhere the files SUITE
# make the suite's tests against it, named KIND:... and labelled "package" (its minute's pause
# "slow" too). A package that does not unpack, or holds no program, fails unpack_KIND. CMake's
# archive library takes a path that is not ASCII only in a locale with UTF-8 characters.
function(media_package kind package unpacked program)
    file(REMOVE_RECURSE ${unpacked})
    file(MAKE_DIRECTORY ${unpacked})
    if(kind STREQUAL deb)
        set(unpack dpkg-deb -x ${package} .)
    elseif(kind STREQUAL rpm)
        set(unpack sh -c "rpm2cpio \"$0\" | cpio -idm --quiet" ${package})
    else()
        set(unpack ${MEDIA_CMAKE} -E tar xf ${package})
    endif()
    execute_process(COMMAND ${MEDIA_CMAKE} -E env LC_ALL=C.UTF-8 ${unpack}
                    WORKING_DIRECTORY ${unpacked} RESULT_VARIABLE failed OUTPUT_VARIABLE said
                    ERROR_VARIABLE said)
    set(found ${unpacked}/${program})
    if(failed OR NOT EXISTS ${found})
        add_test(unpack_${kind} ${MEDIA_CMAKE} -E echo
                 "${package} did not unpack, or holds no ${program}: ${said}")
        set_tests_properties(unpack_${kind} PROPERTIES WILL_FAIL ON LABELS package)
        return()
    endif()
    file(SHA256 ${found} made)
    foreach(tested IN LISTS MEDIA_TESTED)
        file(SHA256 ${tested} was)
        if(was STREQUAL made)
            add_test(${kind}:same_program ${MEDIA_CMAKE} -E compare_files ${tested} ${found})
            set_tests_properties(${kind}:same_program PROPERTIES LABELS package)
            return()
        endif()
    endforeach()
    set(MEDIA_TESTED ${MEDIA_TESTED} ${found} PARENT_SCOPE)
    foreach(suite IN LISTS ARGN)
        include(${suite})
    endforeach()
    foreach(test IN LISTS ${kind}_slow)
        set_tests_properties(${test} PROPERTIES LABELS "package;slow")
    endforeach()
endfunction()
