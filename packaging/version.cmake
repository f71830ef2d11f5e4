# SPDX-License-Identifier: MIT
# What the man pages and the packages both need of a release, read once:
# NEWS (packaging/news.cmake: CONTAPACCHETTI_RELEASE_DATE and the changelogs)
# and, from packaging/release.cmake, CONTAPACCHETTI_VERSION, the version of
# the tree, with what kind it is (CONTAPACCHETTI_VERSION_KIND: release,
# after, before or unknown), a snapshot's commit (CONTAPACCHETTI_COMMIT) and
# the release's time (releaseTime). Included from CMakeLists.txt before the
# man pages and the packaging.
include(${CMAKE_CURRENT_LIST_DIR}/news.cmake)
if(NOT CONTAPACCHETTI_RELEASE_VERSION STREQUAL PROJECT_VERSION)
    message(WARNING "NEWS begins with ${CONTAPACCHETTI_RELEASE_VERSION}, the project is ${PROJECT_VERSION}")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/release.cmake)
contapacchetti_read_release(${PROJECT_SOURCE_DIR} ${PROJECT_VERSION})
set(CONTAPACCHETTI_VERSION ${releaseVersion})
set(CONTAPACCHETTI_VERSION_KIND ${releaseKind})
set(CONTAPACCHETTI_COMMIT "${releaseHash}")
if(releaseError)
    message(STATUS "The man pages and the packages will say ${CONTAPACCHETTI_VERSION}: ${releaseError}")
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
