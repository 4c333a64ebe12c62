# Read by cpack as it makes a package: every file in it is dated at the change log's newest
# entry, unless the caller has set SOURCE_DATE_EPOCH, which must then be a whole number of
# seconds since 1970.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    set(ENV{SOURCE_DATE_EPOCH} ${CPACK_MEDIA_EPOCH})
elseif(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is \"$ENV{SOURCE_DATE_EPOCH}\", "
                        "not a whole number of seconds since 1970")
endif()

# CPack's archive library takes a path that is not ASCII only in a locale with UTF-8 characters,
# which the package presets set; a cpack run without them is told so, before it fails on its own.
foreach(variable LC_ALL LC_CTYPE LANG)
    if(NOT "$ENV{${variable}}" STREQUAL "")
        set(locale $ENV{${variable}})
        break()
    endif()
endforeach()
string(TOUPPER "${locale}" locale)
if(NOT CPACK_PACKAGE_DIRECTORY MATCHES "^[ -~]*$" AND NOT locale MATCHES "UTF-?8")
    message(FATAL_ERROR "cpack cannot package under a path that is not ASCII, "
                        "${CPACK_PACKAGE_DIRECTORY}, in a locale without UTF-8 characters: run "
                        "it with LC_ALL=C.UTF-8, or use a package preset (cpack --preset NAME)")
endif()

# rpmbuild takes no path with a space in it, so under such a path the rpm package is made through a
# link, in a new folder of the system's temporary one, to where cpack stages it. cpack makes the
# rpm package before the Debian one, which then removes that folder.
if(DEFINED ENV{MEDIA_RPM_LINK})
    file(REMOVE_RECURSE $ENV{MEDIA_RPM_LINK})
    unset(ENV{MEDIA_RPM_LINK})
endif()
if(CPACK_GENERATOR STREQUAL RPM AND CPACK_PACKAGE_DIRECTORY MATCHES " ")
    execute_process(COMMAND mktemp -d OUTPUT_VARIABLE link OUTPUT_STRIP_TRAILING_WHITESPACE
                    COMMAND_ERROR_IS_FATAL ANY)
    if(link MATCHES " ")
        message(FATAL_ERROR "rpmbuild takes no path with a space, as the temporary folder "
                            "\"${link}\" has: set TMPDIR to one without")
    endif()
    set(ENV{MEDIA_RPM_LINK} ${link})
    set(staged ${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/${CPACK_TOPLEVEL_TAG})
    file(MAKE_DIRECTORY ${staged})
    file(CREATE_LINK ${staged} ${link}/staged SYMBOLIC)
    set(CPACK_TOPLEVEL_DIRECTORY ${link}/staged/RPM)
    set(CPACK_TEMPORARY_DIRECTORY ${link}/staged/RPM/${CPACK_PACKAGE_FILE_NAME})
endif()

# A Debian package and an rpm one take, besides what every install gives but the licence, the
# component of their own system's documents (deb or rpm); the others all that an install gives.
if(CPACK_GENERATOR STREQUAL DEB OR CPACK_GENERATOR STREQUAL RPM)
    string(TOLOWER ${CPACK_GENERATOR} kind)
    set(CPACK_INSTALL_CMAKE_PROJECTS ${CPACK_MEDIA_BUILD} media Unspecified /
                                     ${CPACK_MEDIA_BUILD} media ${kind} /)
endif()
