# Run by cpack once it has made a package, and reproducible.cmake has made it anew: where cpack
# makes it in the build tree (not elsewhere, as the check that makes the packages again does),
# each package is taken apart into tests/unpacked/KIND of the build tree, KIND deb, rpm, tar or
# zip, where the tests of its program find it. The tests only read it there, so that listing them
# or running them side by side changes nothing; a package that does not unpack leaves nothing
# there, and its tests say so.
if(NOT CPACK_PACKAGE_DIRECTORY STREQUAL CPACK_MEDIA_BUILD)
    return()
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(package MATCHES "[.]deb$")
        set(kind deb)
        set(unpack dpkg-deb -x ${package} .)
    elseif(package MATCHES "[.]rpm$")
        set(kind rpm)
        set(unpack sh -c "rpm2cpio \"$0\" | cpio -idm --quiet" ${package})
    elseif(package MATCHES "[.]tar[.]gz$")
        set(kind tar)
        set(unpack ${CMAKE_COMMAND} -E tar xf ${package})
    else()
        set(kind zip)
        set(unpack ${CMAKE_COMMAND} -E tar xf ${package})
    endif()
    # Taken apart beside where it goes, then put in place whole.
    set(unpacked ${CPACK_MEDIA_BUILD}/tests/unpacked/${kind})
    file(REMOVE_RECURSE ${unpacked}.new ${unpacked})
    file(MAKE_DIRECTORY ${unpacked}.new)
    execute_process(COMMAND ${unpack} WORKING_DIRECTORY ${unpacked}.new RESULT_VARIABLE failed)
    if(failed)
        file(REMOVE_RECURSE ${unpacked}.new)
        message(FATAL_ERROR "${package} does not unpack")
    endif()
    file(RENAME ${unpacked}.new ${unpacked})
endforeach()
