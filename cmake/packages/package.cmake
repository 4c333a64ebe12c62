# Packages made by CPack from the install rules, in the build tree: for Windows
# media-VERSION-win64.zip; for a static Linux program media-VERSION-linux-PROCESSOR.tar.gz, an
# archive for any Linux; for another Linux program a Debian package, media_VERSION_ARCH.deb, and
# on the processors that the rpm distributions release for, an rpm package too,
# media-VERSION-1.ARCH.rpm. They are the same bytes from the same source: cpack-options.cmake
# dates them at the change log's newest entry, rpm is told to make them so, and reproducible.cmake
# makes the others anew from the staged files in a fixed order with fixed modes. Then
# unpacked.cmake takes each apart in the build tree, for the tests of its program.
#
# media_packages lists the files made, media_package_kinds the kind of each (deb, rpm, tar or
# zip), and media_packaged_programs the program's place in each. A package whose tools are not
# installed is not made, and the configure says so.
set(CPACK_PACKAGE_VENDOR "the media authors")
set(CPACK_PACKAGE_CONTACT ${media_maintainer})
set(CPACK_PACKAGE_DESCRIPTION "\
media reads from standard input how many whole numbers follow, then the
numbers, writing the prompt nr= before each one, and at the end writes
Media aritmetica= and the arithmetic mean of the numbers greater than zero.
Zeros and negative numbers are read and ignored; at most ten numbers are
read. Output that cannot be written, and input that cannot be read, are
reported on standard error with exit status 1.")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_STRIP_FILES ON)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack-options.cmake)
set(CPACK_MEDIA_EPOCH ${media_epoch})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/dated.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/reproducible.cmake
                              ${CMAKE_CURRENT_LIST_DIR}/unpacked.cmake)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win64)
    set(media_packages ${CPACK_PACKAGE_FILE_NAME}.zip)
    set(media_package_kinds zip)
    set(media_packaged_programs ${CPACK_PACKAGE_FILE_NAME}/${media_installed})
elseif(MEDIA_STATIC)
    set(CPACK_GENERATOR TGZ)
    set(CPACK_PACKAGE_FILE_NAME
        ${PROJECT_NAME}-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
    set(media_packages ${CPACK_PACKAGE_FILE_NAME}.tar.gz)
    set(media_package_kinds tar)
    set(media_packaged_programs ${CPACK_PACKAGE_FILE_NAME}/${CMAKE_INSTALL_BINDIR}/media)
else()
    # A Debian package where dpkg-dev's tools are installed to make it. Its architecture is
    # Debian's name for the processor: a cross toolchain file of the project's states it, a Debian
    # build gives it in DEB_HOST_ARCH, and dpkg names this machine's. A package with no name of
    # its own would be labelled for another processor, so a build for a processor that Debian
    # names for none of these makes no Debian package, and says so.
    find_program(MEDIA_DPKG dpkg)
    find_program(MEDIA_DPKG_DEB dpkg-deb)
    find_program(MEDIA_DPKG_SHLIBDEPS dpkg-shlibdeps)
    if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
        set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE $ENV{DEB_HOST_ARCH})
    endif()
    if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE AND NOT CMAKE_CROSSCOMPILING AND MEDIA_DPKG)
        execute_process(COMMAND ${MEDIA_DPKG} --print-architecture OUTPUT_VARIABLE
                        CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE)
    endif()
    if(NOT MEDIA_DPKG_DEB OR NOT MEDIA_DPKG_SHLIBDEPS)
        message(STATUS "No Debian package: dpkg-deb and dpkg-shlibdeps, which make it, are not "
                       "installed (Debian's dpkg-dev)")
    elseif(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
        message(STATUS "No Debian package: no Debian architecture is known for the processor "
                       "${CMAKE_SYSTEM_PROCESSOR} (a cross toolchain file names it in "
                       "CPACK_DEBIAN_PACKAGE_ARCHITECTURE, a Debian build in DEB_HOST_ARCH, "
                       "and dpkg names this machine's)")
    else()
        list(APPEND CPACK_GENERATOR DEB)
        set(CPACK_DEBIAN_PACKAGE_SECTION utils)
        # The dependencies are what dpkg-shlibdeps finds the program needs; a cross-built
        # program's libraries are those of the cross roots that the toolchain file names, where
        # a 64-bit MIPS program's loader, which it needs for the stack protector's guard, is in
        # lib64.
        set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
        if(CMAKE_CROSSCOMPILING)
            foreach(root IN LISTS CMAKE_FIND_ROOT_PATH)
                foreach(dir lib lib64)
                    if(IS_DIRECTORY "${root}/${dir}")
                        list(APPEND CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${root}/${dir}")
                    endif()
                endforeach()
            endforeach()
        endif()
        set(CPACK_DEBIAN_FILE_NAME
            ${PROJECT_NAME}_${PROJECT_VERSION}_${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}.deb)
        list(APPEND media_packages ${CPACK_DEBIAN_FILE_NAME})
        list(APPEND media_package_kinds deb)
        list(APPEND media_packaged_programs usr/bin/media)
    endif()

    # The rpm package, where the processor is one that Fedora, RHEL and openSUSE release for,
    # which rpm names as CMake does, and rpm's rpmbuild and rpm2cpio are installed to make it and
    # take it apart again for its tests. Its requirements are what rpm finds the program needs. It
    # owns its own files and folders, not the system's, and is named as rpm would have it, with
    # its folders' modes fixed, no name of the machine that made it, and the dates that
    # dated.cmake gave the files; CPack has stripped the program, so rpm changes no file after
    # the install. rpmbuild keeps its database where it builds, not in the user's home. The
    # package's change log is the Debian one's entries, as rpm writes them.
    find_program(MEDIA_RPMBUILD rpmbuild)
    find_program(MEDIA_RPM2CPIO rpm2cpio)
    if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|aarch64|ppc64le|s390x)$")
    elseif(NOT MEDIA_RPMBUILD OR NOT MEDIA_RPM2CPIO)
        message(STATUS "No rpm package: rpmbuild and rpm2cpio, which make it and take it apart, "
                       "are not installed (Debian's rpm and rpm2cpio, Fedora's rpm-build)")
    else()
        list(PREPEND CPACK_GENERATOR RPM)
        set(CPACK_RPM_PACKAGE_ARCHITECTURE ${CMAKE_SYSTEM_PROCESSOR})
        set(CPACK_RPM_PACKAGE_RELEASE 1)
        set(CPACK_RPM_FILE_NAME
            ${PROJECT_NAME}-${PROJECT_VERSION}-1.${CPACK_RPM_PACKAGE_ARCHITECTURE}.rpm)
        set(CPACK_RPM_PACKAGE_LICENSE MIT)
        set(CPACK_RPM_PACKAGE_GROUP Applications/Text)
        # The one-line description, as rpm's summary, which begins with a capital.
        string(SUBSTRING "${PROJECT_DESCRIPTION}" 0 1 first)
        string(SUBSTRING "${PROJECT_DESCRIPTION}" 1 -1 rest)
        string(TOUPPER "${first}" first)
        set(CPACK_RPM_PACKAGE_SUMMARY "${first}${rest}")
        set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
        set(CPACK_RPM_PACKAGE_URL ${PROJECT_HOMEPAGE_URL})
        set(CPACK_RPM_PACKAGE_AUTOREQ ON)
        set(CPACK_RPM_PACKAGE_AUTOPROV OFF)
        set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man /usr/share/man/man1
                                                          /usr/share/licenses)
        set(CPACK_RPM_USER_FILELIST "%license /usr/${licences}/LICENSE")
        set(CPACK_RPM_DEFAULT_USER root)
        set(CPACK_RPM_DEFAULT_GROUP root)
        set(CPACK_RPM_DEFAULT_DIR_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
        set(CPACK_RPM_SPEC_MORE_DEFINE "\
%define packager ${media_maintainer}
%define _buildhost reproducible
%define source_date_epoch_from_changelog 0
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define _build_id_links none
%define __os_install_post %{nil}
%define debug_package %{nil}
%define _dbpath %{_topdir}/rpmdb")
        file(WRITE ${PROJECT_BINARY_DIR}/rpm-changelog "${media_rpm_changelog}")
        set(CPACK_RPM_CHANGELOG_FILE ${PROJECT_BINARY_DIR}/rpm-changelog)
        list(APPEND media_packages ${CPACK_RPM_FILE_NAME})
        list(APPEND media_package_kinds rpm)
        list(APPEND media_packaged_programs usr/bin/media)
    endif()
endif()
# The build tree whose components cpack-options.cmake chooses for each kind of package.
set(CPACK_MEDIA_BUILD ${PROJECT_BINARY_DIR})
# The packages' names, for the release to find.
string(JOIN "\n" listed ${media_packages})
file(CONFIGURE OUTPUT media-packages.txt CONTENT "${listed}\n")
if(media_packages)
    include(CPack)
else()
    message(STATUS "No package is made for ${CMAKE_SYSTEM_NAME} on ${CMAKE_SYSTEM_PROCESSOR} here")
endif()
