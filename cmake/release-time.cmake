# SPDX-License-Identifier: MIT
# The release's time, in seconds since the epoch, for the tarball and the
# packages alike. Included by the dist script and by cpack's per-package script.

# contapacchetti_commit_time(SOURCE VAR): the time of the commit checked out in
# SOURCE, which must be the top of its own git clone: a tree copied into
# another repository must not take that one's time. The committer's time (%ct),
# which a rebase or an amend moves, not the author's. Stops with git's own words
# when git cannot read the tree.
find_program(CONTAPACCHETTI_GIT git)
function(contapacchetti_commit_time source var)
    if(NOT CONTAPACCHETTI_GIT)
        message(FATAL_ERROR "No release time: ${source} is no release tarball, and git, which would read the "
            "commit's time, is not installed. Install git, or set SOURCE_DATE_EPOCH.")
    endif()
    execute_process(COMMAND ${CONTAPACCHETTI_GIT} -C ${source} rev-parse --show-toplevel
        OUTPUT_VARIABLE top ERROR_VARIABLE said RESULT_VARIABLE failed
        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
    if(failed)
        message(FATAL_ERROR "No release time: git cannot read ${source}; it says:\n${said}\n"
            "Build from a git clone that git can read, or from a release tarball, or set SOURCE_DATE_EPOCH.")
    endif()
    file(REAL_PATH "${source}" real)
    if(NOT top STREQUAL real)
        message(FATAL_ERROR "No release time: ${source} is not a git clone of its own but lies in ${top}. "
            "Build from a clone or a release tarball, or set SOURCE_DATE_EPOCH.")
    endif()
    execute_process(COMMAND ${CONTAPACCHETTI_GIT} -C ${source} log -1 --format=%ct
        OUTPUT_VARIABLE time OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    set(${var} ${time} PARENT_SCOPE)
endfunction()

# contapacchetti_release_time(SOURCE VAR): the file source-date-epoch of a
# release tarball, else the commit's time.
function(contapacchetti_release_time source var)
    if(EXISTS "${source}/source-date-epoch")
        file(STRINGS "${source}/source-date-epoch" time LIMIT_COUNT 1)
    else()
        contapacchetti_commit_time("${source}" time)
    endif()
    if(NOT time MATCHES "^[0-9]+$")
        message(FATAL_ERROR "No release time: '${time}' is not a count of seconds")
    endif()
    set(${var} ${time} PARENT_SCOPE)
endfunction()
