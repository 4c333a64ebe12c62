# Read by ctest as it starts, from the tests' build tree, which calls media_package() once for each
# package, with the build's own program in MEDIA_TESTED and cmake in MEDIA_CMAKE. The suite runs
# once against each distinct program: against a packaged one only where its bytes are those of no
# program already tested. It only reads what cpack left (cmake/packages/unpacked.cmake takes each
# package apart as cpack makes it), so that listing the tests, or running them, changes nothing
# that another ctest beside it reads.
#
# media_package(KIND PACKAGE UNPACKED PROGRAM SUITE...): PACKAGE, whose kind KIND is deb, rpm, tar
# or zip, is unpacked in UNPACKED. Where the program there, UNPACKED/PROGRAM, is the same bytes as
# one in MEDIA_TESTED, the test KIND:same_program compares the two; elsewhere the files SUITE
# make the suite's tests against it, named KIND:... and labelled "package" (its minute's pause
# "slow" too). Where the package is not made and unpacked there, or holds no program, unpack_KIND
# fails, saying so.
function(media_package kind package unpacked program)
    set(found ${unpacked}/${program})
    if(NOT EXISTS ${package} OR NOT EXISTS ${found})
        add_test(unpack_${kind} ${MEDIA_CMAKE} -E echo
                 "${package} is not made, or cpack did not unpack ${program} from it into ${unpacked}")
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
