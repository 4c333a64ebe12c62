# Run by ctest in the quick preset's tree (MEDIA_TEST_GUIDE): the commands that HACKING.md gives
# for choosing tests do what its sentences say of them. Each is run as HACKING writes it, by sh in
# the source folder, listing (-N) rather than running: one that names the quick preset lists this
# tree, with the preset's filters as they are, and one that names no preset is given this tree
# (--test-dir BUILD). What it lists is held against its claim below. A command for choosing tests
# (one that names a preset, -N, -R, -E, -L or -LE) that HACKING shows and no claim here names fails
# the check, and so does a claim whose command HACKING no longer shows.
#   cmake -DSOURCE=... -DBUILD=... -DSUITE=media_test -P guide.cmake
cmake_minimum_required(VERSION 3.25)

# The names of the tests that `command`, a shell's command line, lists in this tree.
function(listed out command)
    set(line "${command} -N")
    if(NOT command MATCHES "--preset")
        string(APPEND line " --test-dir \"$1\"")
    endif()
    execute_process(COMMAND sh -c "${line}" sh ${BUILD}
                    WORKING_DIRECTORY ${SOURCE} OUTPUT_VARIABLE said ERROR_VARIABLE said
                    RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "${command} failed:\n${said}")
    endif()
    string(REGEX MATCHALL "\n *Test +#[0-9]+: [^\n]*" lines "${said}")
    list(TRANSFORM lines REPLACE "^\n *Test +#[0-9]+: " "")
    set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# Each claim: the command as HACKING shows it, and what it lists: every test but those labelled
# LABELS (`but`), only tests whose names end in a suffix, at least so many (`ending`), no test
# (`none`), or the tests that the suite's GoogleTest filter runs (`as`).
set(claims
    "ctest --preset quick|but|slow|package"
    "ctest --preset quick -N|but|slow|package"
    "ctest -LE slow|but|slow"
    "ctest --preset quick -N -R '/\"1 12345678\"$'|ending|/\"1 12345678\"|0"
    "ctest --preset quick -R '/\"1 12345678\"$'|ending|/\"1 12345678\"|0"
    "ctest --preset quick -R '/\"1 \\+007\"$'|ending|/\"1 +007\"|2"
    "ctest --preset quick -R '\"1 +007\"'|none"
    "ctest --preset quick -R '/EndsEarly$'|as|*/EndsEarly")

file(READ ${SOURCE}/HACKING.md guide)
string(REGEX MATCHALL "(`|\n *)ctest [^`\n]*" shown "${guide}")
list(TRANSFORM shown REPLACE "^(`|\n *)" "")
set(claimed "")
foreach(claim IN LISTS claims)
    string(REPLACE "|" ";" claim "${claim}")
    list(POP_FRONT claim command kind)
    list(APPEND claimed "${command}")
    if(NOT command IN_LIST shown)
        message(FATAL_ERROR "HACKING.md no longer shows `${command}`: mend the claim here")
    endif()
    listed(got "${command}")
    list(LENGTH got count)
    if(kind STREQUAL but)
        string(JOIN "|" labels ${claim})
        listed(want "ctest -LE '${labels}'")
        if(NOT got STREQUAL want)
            message(FATAL_ERROR "`${command}` lists ${count} tests, not every one but those "
                                "labelled ${labels}")
        endif()
    elseif(kind STREQUAL none)
        if(got)
            message(FATAL_ERROR "`${command}` lists ${got}, where it should list no test")
        endif()
    elseif(kind STREQUAL ending)
        list(GET claim 0 suffix)
        list(GET claim 1 least)
        foreach(name IN LISTS got)
            string(REGEX REPLACE "^.*/" "/" ending "${name}")
            if(NOT ending STREQUAL suffix)
                message(FATAL_ERROR "`${command}` lists ${name}, whose name does not end in ${suffix}")
            endif()
        endforeach()
        if(count LESS least)
            message(FATAL_ERROR "`${command}` lists ${count} tests, not ${least}")
        endif()
    else()
        execute_process(COMMAND ${BUILD}/tests/${SUITE} --gtest_list_tests "--gtest_filter=${claim}"
                        OUTPUT_VARIABLE list COMMAND_ERROR_IS_FATAL ANY)
        string(REGEX MATCHALL "[^\n]+" lines "${list}")
        set(want "")
        foreach(line IN LISTS lines)
            if(line MATCHES "^  (.*)$")
                list(APPEND want "${suite}${CMAKE_MATCH_1}")
            else()
                set(suite "${line}")
            endif()
        endforeach()
        list(SORT got)
        list(SORT want)
        if(NOT got STREQUAL want OR count EQUAL 0)
            message(FATAL_ERROR "`${command}` lists ${got}; --gtest_filter=${claim} runs ${want}")
        endif()
    endif()
endforeach()
foreach(command IN LISTS shown)
    if(command MATCHES " (--preset|-N|-R|-E|-L|-LE) " AND NOT command IN_LIST claimed)
        message(FATAL_ERROR "HACKING.md shows `${command}`, for which no claim is checked here")
    endif()
endforeach()
