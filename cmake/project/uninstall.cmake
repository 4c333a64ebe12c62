# Removes what `cmake --install --prefix DIR` put in DIR, and the folders that are media's own once
# that leaves them empty; every other folder stays, as it was: cmake -D PREFIX=DIR -P uninstall.cmake
# A folder that the build was given as an absolute path is taken as it is, not under DIR, and all
# of it is under DESTDIR when that is set, as the install takes them.
cmake_minimum_required(VERSION 3.25)
if(NOT IS_DIRECTORY "$ENV{DESTDIR}${PREFIX}")
    message(FATAL_ERROR "Say where media was installed: cmake -D PREFIX=DIR -P ${CMAKE_SCRIPT_MODE_FILE}")
endif()
foreach(file @media_files@)
    cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY ${PREFIX})
    file(REMOVE $ENV{DESTDIR}${file})
endforeach()
foreach(folder @media_folders@)
    cmake_path(ABSOLUTE_PATH folder BASE_DIRECTORY ${PREFIX})
    set(folder $ENV{DESTDIR}${folder})
    file(GLOB left ${folder}/*)
    if(IS_DIRECTORY ${folder} AND NOT left)
        file(REMOVE_RECURSE ${folder})
    endif()
endforeach()
