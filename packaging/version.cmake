# SPDX-License-Identifier: MIT
# What the man pages and the packages both need of a release, read once:
# NEWS (packaging/news.cmake: CONTAPACCHETTI_RELEASE_DATE and the changelogs)
# and CONTAPACCHETTI_VERSION, the version of the tree: the project's on the
# commit tagged with it or from its release tarball, else a snapshot's
# (packaging/release.cmake), else VERSION~unknown, which sorts before the
# release and after its snapshots, so that the release upgrades it. Included from
# CMakeLists.txt before the man pages and the packaging.
include(${CMAKE_CURRENT_LIST_DIR}/news.cmake)
if(NOT CONTAPACCHETTI_RELEASE_VERSION STREQUAL PROJECT_VERSION)
    message(WARNING "NEWS begins with ${CONTAPACCHETTI_RELEASE_VERSION}, the project is ${PROJECT_VERSION}")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/release.cmake)
contapacchetti_read_release(${PROJECT_SOURCE_DIR} ${PROJECT_VERSION})
set(CONTAPACCHETTI_VERSION ${releaseVersion})
if(releaseError)
    message(STATUS "The man pages and the packages will say ${PROJECT_VERSION}~unknown: ${releaseError}")
    set(CONTAPACCHETTI_VERSION ${PROJECT_VERSION}~unknown)
endif()
# In a clone, a worktree or a submodule (where .git is a file), a new commit
# or checkout configures again at the next build.
if(CONTAPACCHETTI_GIT AND NOT releaseError AND NOT EXISTS ${PROJECT_SOURCE_DIR}/release-version)
    foreach(moved HEAD logs/HEAD)
        execute_process(COMMAND ${CONTAPACCHETTI_GIT} -C ${PROJECT_SOURCE_DIR} rev-parse --path-format=absolute
            --git-path ${moved} OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        if(EXISTS "${path}")
            set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
        endif()
    endforeach()
endif()
