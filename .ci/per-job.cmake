# Prints how many tests at a time the test presets run: the jobs of their base.
# Usage: cmake -P .ci/per-job.cmake
file(READ ${CMAKE_CURRENT_LIST_DIR}/../cmake/presets/bases.json presets)
string(JSON count LENGTH "${presets}" testPresets)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
    string(JSON name GET "${presets}" testPresets ${i} name)
    if(name STREQUAL "base")
        string(JSON jobs GET "${presets}" testPresets ${i} execution jobs)
        execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${jobs})
        return()
    endif()
endforeach()
message(FATAL_ERROR "The test presets have no base.")
