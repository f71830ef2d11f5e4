# SPDX-License-Identifier: MIT
# Packaging: a .deb and an .rpm with cpack, the changelogs they carry, and
# the source tarball (the dist target). Included from CMakeLists.txt.

set(CONTAPACCHETTI_MAINTAINER "contapacchetti developers <contapacchetti@example.org>"
    CACHE STRING "Maintainer named in the Debian package and its changelog")
set(CONTAPACCHETTI_PACKAGER ""
    CACHE STRING "Packager named in the RPM package and its changelog; empty: the maintainer")
# Whoever the maintainer is now, also when configuring again with another one.
set(packager "${CONTAPACCHETTI_PACKAGER}")
if(packager STREQUAL "")
    set(packager "${CONTAPACCHETTI_MAINTAINER}")
endif()

# A snapshot's changelogs begin with an entry of its own, which names its
# version. Below it come the releases made before it: for one after a release
# (VERSION+git...) all that NEWS names; for one before it (VERSION~git...,
# VERSION~unknown) those before the newest, whose items, not yet released,
# are the snapshot's own.
if(NOT CONTAPACCHETTI_VERSION_KIND STREQUAL "release")
    if(CONTAPACCHETTI_COMMIT)
        set(note "A snapshot of commit ${CONTAPACCHETTI_COMMIT}, not a release.")
        set(when @${releaseTime})
    else()
        set(note "Built from a tree whose commit is not known; not a release.")
        set(when ${CONTAPACCHETTI_RELEASE_DATE})
    endif()
    set(debianItems "  * ${note}\n")
    set(rpmItems "- ${note}\n")
    set(debianBelow "${CONTAPACCHETTI_DEBIAN_CHANGELOG}")
    set(rpmBelow "${CONTAPACCHETTI_RPM_CHANGELOG}")
    if(NOT CONTAPACCHETTI_VERSION_KIND STREQUAL "after")
        string(APPEND debianItems "${CONTAPACCHETTI_DEBIAN_NEWEST}")
        string(APPEND rpmItems "${CONTAPACCHETTI_RPM_NEWEST}")
        set(debianBelow "${CONTAPACCHETTI_DEBIAN_EARLIER}")
        set(rpmBelow "${CONTAPACCHETTI_RPM_EARLIER}")
    endif()
    contapacchetti_changelog_entries(${CONTAPACCHETTI_VERSION} ${when} "${debianItems}" "${rpmItems}"
        CONTAPACCHETTI_DEBIAN_CHANGELOG CONTAPACCHETTI_RPM_CHANGELOG)
    contapacchetti_append_entries(CONTAPACCHETTI_DEBIAN_CHANGELOG "${debianBelow}")
    contapacchetti_append_entries(CONTAPACCHETTI_RPM_CHANGELOG "${rpmBelow}")
endif()

# The packages' changelogs, from what packaging/news.cmake read of NEWS.
file(CONFIGURE OUTPUT packaging/changelog CONTENT "${CONTAPACCHETTI_DEBIAN_CHANGELOG}" @ONLY)
file(CONFIGURE OUTPUT packaging/rpm-changelog CONTENT "${CONTAPACCHETTI_RPM_CHANGELOG}" @ONLY)
add_custom_command(OUTPUT packaging/changelog.gz
    COMMAND gzip -9n -c changelog > changelog.gz
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/packaging
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog VERBATIM)
add_custom_target(changelogs ALL DEPENDS packaging/changelog.gz)

# Each format's own documents, never in a plain install: Debian's copyright
# and changelog, and the licence where Fedora keeps it.
install(FILES packaging/copyright ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/contapacchetti COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/licenses/contapacchetti COMPONENT rpm EXCLUDE_FROM_ALL)

set(CPACK_PACKAGE_NAME contapacchetti)
set(CPACK_PACKAGE_VERSION ${CONTAPACCHETTI_VERSION})
set(CPACK_PACKAGE_CONTACT "${CONTAPACCHETTI_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(description "contapacchetti takes the next 1000 link-level frames sent or received on any
interface of the host and prints, in Italian, the share of IPv4 (by ICMP, TCP,
UDP or other protocol), ARP and other frames in whole percent. It only
listens. Opening the packet socket needs CAP_NET_RAW.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_RELOCATABLE OFF)
set(CPACK_GENERATOR DEB RPM)
# One package per format, holding the program and that format's documents
# (the components are chosen per format in packaging/cpack-per-package.cmake.in).
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_RPM_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified debian rpm)
# The staged tree stripped and set to fixed modes and times before packing,
# the .deb's members written again after: the same bytes whatever the umask.
set(CPACK_STRIP_FILES OFF)
set(CPACK_CONTAPACCHETTI_STRIP "${CMAKE_STRIP}")
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/stage-for-packing.cmake)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/cpack-per-package.cmake)
configure_file(packaging/cpack-per-package.cmake.in cpack-per-package.cmake.in @ONLY)
file(GENERATE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} INPUT ${CMAKE_CURRENT_BINARY_DIR}/cpack-per-package.cmake.in)

# Debian: the architecture from the compiler's multiarch tuple, which tells
# armel from armhf where the processor name cannot.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/architectures.txt architectures REGEX "^[^#]")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "")
foreach(architecture IN LISTS architectures)
    if(architecture MATCHES "^[^ ]+ ${CMAKE_LIBRARY_ARCHITECTURE} ([^ ]+) ")
        set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${CMAKE_MATCH_1})
    endif()
endforeach()
if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
    message(STATUS "No Debian architecture for ${CMAKE_SYSTEM_PROCESSOR} (multiarch '${CMAKE_LIBRARY_ARCHITECTURE}'):"
        " cpack will make no .deb here")
endif()
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${description}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The dependency on libc6: see packaging/cpack-per-package.cmake.in.

# RPM, as Fedora ships a small tool: CPack's own rpmbuild template, whose Group
# and Vendor always appear, set to what rpm shows for a package without a Group
# and to the project; no relocation prefix; the licence marked %license, each
# translated man page %lang.
set(CPACK_RPM_PACKAGE_GROUP Unspecified)
set(CPACK_PACKAGE_VENDOR "The contapacchetti project")
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_DESCRIPTION "${description}")
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_RELOCATABLE OFF)
# The packages' paths: GNUInstallDirs' directories are under the prefix, or absolute.
foreach(kind BINDIR MANDIR DATADIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
        set(packaged${kind} "${CMAKE_INSTALL_${kind}}")
    else()
        set(packaged${kind} "${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_${kind}}")
    endif()
endforeach()
# Every file is listed, each with a directive (cpack takes none without one): cpack would
# mark a file installed to an absolute directory %config. Each translated man page is
# %lang of its language; no directory of the system's is claimed.
set(CPACK_RPM_USER_FILELIST
    "%attr(-,root,root) ${packagedBINDIR}/contapacchetti"
    "%license ${packagedDATADIR}/licenses/contapacchetti/LICENSE")
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION ${packagedMANDIR} ${packagedMANDIR}/man8 ${packagedDATADIR}
    ${packagedDATADIR}/licenses)
foreach(page IN LISTS CONTAPACCHETTI_MAN_PAGES)
    get_filename_component(language ${page} DIRECTORY)
    get_filename_component(name ${page} NAME)
    if(language)
        list(APPEND CPACK_RPM_USER_FILELIST "%lang(${language}) ${packagedMANDIR}/${language}/man8/${name}.gz")
        list(APPEND CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION ${packagedMANDIR}/${language}
            ${packagedMANDIR}/${language}/man8)
    else()
        list(APPEND CPACK_RPM_USER_FILELIST "%attr(-,root,root) ${packagedMANDIR}/man8/${name}.gz")
    endif()
endforeach()
# rpmbuild takes the Packager tag from this macro; build-id links would add files under /usr/lib;
# time stamps and host as for the .deb, from SOURCE_DATE_EPOCH.
set(CPACK_RPM_SPEC_MORE_DEFINE "%define packager ${packager}
%define _build_id_links none
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define _buildhost reproducible")
set(CPACK_RPM_CHANGELOG_FILE ${CMAKE_CURRENT_BINARY_DIR}/packaging/rpm-changelog)
include(CPack)

# The source release: the commit's tracked files, its version and its time, as
# contapacchetti-VERSION.tar.gz (or a snapshot's name) with a SHA256SUMS beside it.
add_custom_target(dist
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUT_DIR=${CMAKE_CURRENT_BINARY_DIR}
        -DVERSION=${PROJECT_VERSION} -P ${PROJECT_SOURCE_DIR}/packaging/dist.cmake
    COMMENT "Making the source tarball of the commit checked out" VERBATIM)
