# Run by cpack once it has made a package, which it makes anew from the same files so that its
# bytes depend on the source alone: not on the file system, the umask or the time. rpm makes an
# rpm package so by itself, from the files that dated.cmake dated, as package.cmake tells it. CPack takes a
# Debian package's Installed-Size from the space its directories take on this file system, the
# modes of the directories it makes from the umask, and the files' dates from when they were
# built, and stores a zip's files in the order that the file system lists them. Here the files,
# as the install rules left them in CPack's staging directory, are archived in the order of their
# names, every directory with the same mode and everything dated at SOURCE_DATE_EPOCH (checked
# by cpack-options.cmake): the Debian package by dpkg-deb, with its size counted from its files
# alone, the zip by Info-ZIP's zip, and the archive for any Linux by GNU tar, owned by 0/0, and
# gzip, which adds no name or time of its own. A package that cannot be made anew is not left
# behind.
if(CPACK_GENERATOR STREQUAL RPM)
    return()
endif()
set(staged ${CPACK_TEMPORARY_DIRECTORY})
set(tree ${CPACK_TOPLEVEL_DIRECTORY}/reproducible)
set(dir_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(file_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(epoch $ENV{SOURCE_DATE_EPOCH})
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    file(REMOVE_RECURSE ${tree} ${package})
    if(CPACK_GENERATOR STREQUAL DEB)
        file(COPY ${staged}/usr DESTINATION ${tree})
        file(COPY ${staged}/control ${staged}/md5sums DESTINATION ${tree}/DEBIAN
             FILE_PERMISSIONS ${file_mode})
        file(GLOB_RECURSE paths LIST_DIRECTORIES true ${tree}/*)
        set(size 0)
        foreach(path IN LISTS paths ITEMS ${tree})
            if(IS_DIRECTORY ${path})
                file(CHMOD ${path} PERMISSIONS ${dir_mode})
            elseif(NOT path MATCHES "/DEBIAN/")
                file(SIZE ${path} bytes)
                math(EXPR size "${size} + (${bytes} + 1023) / 1024")
            endif()
        endforeach()
        # A cross root's libraries name the packages they come from with their architecture
        # (libc6:armhf), which is the package's own and so goes without saying, or as the cross
        # packages that hold them here (libgcc-s1-armhf-cross), which stand for the package of the
        # same name less the suffix.
        file(READ ${tree}/DEBIAN/control control)
        string(REGEX REPLACE "\nInstalled-Size: [0-9]+" "\nInstalled-Size: ${size}" control
                             "${control}")
        string(REGEX MATCH "\nDepends: [^\n]*" depends "${control}")
        set(arch ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
        string(REPLACE ":${arch}" "" plain "${depends}")
        string(REPLACE "-${arch}-cross" "" plain "${plain}")
        string(REPLACE "${depends}" "${plain}" control "${control}")
        file(WRITE ${tree}/DEBIAN/control "${control}")
        execute_process(COMMAND touch -d @${epoch} ${paths} ${tree} COMMAND_ERROR_IS_FATAL ANY)
        execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip --build ${tree} ${package}
                        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    elseif(CPACK_GENERATOR STREQUAL TGZ)
        execute_process(COMMAND tar --sort=name --owner=0 --group=0 --numeric-owner
                                --mtime=@${epoch} --mode=u=rwX,go=rX --format=gnu -cf -
                                ${CPACK_PACKAGE_FILE_NAME}
                        COMMAND gzip -9n OUTPUT_FILE ${package}
                        WORKING_DIRECTORY ${CPACK_TOPLEVEL_DIRECTORY} COMMAND_ERROR_IS_FATAL ANY)
    else()
        # Info-ZIP's zip, told to keep no extra attributes (no access or change time, no owner),
        # stores the time in local time and to two seconds, an odd one rounded up: so the files
        # are dated at the even second at or before SOURCE_DATE_EPOCH, and zipped in UTC.
        find_program(zip zip REQUIRED)
        file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${CPACK_TOPLEVEL_DIRECTORY}
             ${staged}/*)
        list(SORT files)
        math(EXPR even "${epoch} / 2 * 2")
        execute_process(COMMAND touch -d @${even} ${files}
                        WORKING_DIRECTORY ${CPACK_TOPLEVEL_DIRECTORY} COMMAND_ERROR_IS_FATAL ANY)
        execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${zip} -X -D -9 -q ${package} ${files}
                        WORKING_DIRECTORY ${CPACK_TOPLEVEL_DIRECTORY} COMMAND_ERROR_IS_FATAL ANY)
    endif()
endforeach()
