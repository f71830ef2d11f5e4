# SPDX-License-Identifier: MIT
# What a build is a release of: its version, what kind of version that is,
# and its time, in seconds since the epoch, for the man pages, the tarball and
# the packages alike. The one place that computes them: configuring
# (version.cmake), the dist script and cpack's per-package script take them
# from here.
#
# A release tarball says both, in the files release-version and
# source-date-epoch. A clone takes them from the commit checked out: its
# committer's time, and VERSION where the commit is tagged vVERSION, else a
# snapshot's version; CONTRIBUTING.md (Packaging, Version) tells how a
# snapshot is named and why, a shallow clone's included.

find_program(CONTAPACCHETTI_GIT git)

# contapacchetti_read_commit(SOURCE VERSION): reads the commit checked out in
# SOURCE, which must be the top of its own git clone: a tree copied into
# another repository must not take that one's commit. Sets in the caller
# commitError (why it cannot be read, with git's own words; else empty),
# commitTime and commitVersion.
function(contapacchetti_read_commit source version)
    set(commitError "" PARENT_SCOPE)
    if(NOT CONTAPACCHETTI_GIT)
        set(commitError "${source} is no release tarball, and git, which would read its commit, is not installed"
            PARENT_SCOPE)
        return()
    endif()
    execute_process(COMMAND ${CONTAPACCHETTI_GIT} -C ${source} rev-parse --show-toplevel
        OUTPUT_VARIABLE top ERROR_VARIABLE said RESULT_VARIABLE failed
        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
    file(REAL_PATH "${source}" real)
    if(failed)
        set(commitError "git cannot read ${source}; it says:\n${said}\n" PARENT_SCOPE)
        return()
    elseif(NOT top STREQUAL real)
        set(commitError "${source} is not a git clone of its own but lies in ${top}" PARENT_SCOPE)
        return()
    endif()
    execute_process(COMMAND ${CONTAPACCHETTI_GIT} -C ${source} rev-parse --verify --quiet HEAD
        OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE noCommit)
    if(noCommit)
        set(commitError "the git tree ${source} has no commit yet" PARENT_SCOPE)
        return()
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${CONTAPACCHETTI_GIT} -C ${source} log -1 --abbrev=12
        --date=format-local:%Y%m%d%H%M%S --format=%ct|%cd|%h
        OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    # The commits behind HEAD alone, which grow along the history whatever the
    # committers' clocks say, come first; a shallow clone cannot count them.
    execute_process(COMMAND ${CONTAPACCHETTI_GIT} -C ${source} rev-parse --is-shallow-repository
        OUTPUT_VARIABLE shallow OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    set(depth unknown)
    if(NOT shallow STREQUAL "true")
        execute_process(COMMAND ${CONTAPACCHETTI_GIT} -C ${source} rev-list --count HEAD
            OUTPUT_VARIABLE depth OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    endif()
    string(REPLACE "|" ";" commit "${commit}")
    list(GET commit 0 time)
    list(GET commit 1 when)
    list(GET commit 2 hash)
    set(mark "${depth}.${when}.${hash}")
    execute_process(COMMAND ${CONTAPACCHETTI_GIT} -C ${source} describe --exact-match --match v${version} HEAD
        OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE untagged)
    execute_process(COMMAND ${CONTAPACCHETTI_GIT} -C ${source} describe --abbrev=0 --match v${version} HEAD
        OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE unreleased)
    if(untagged AND unreleased)
        if(shallow STREQUAL "true")
            message(WARNING "${source} is a shallow clone, which can neither count the commits behind its commit "
                "nor show whether v${version} is among them: it is named ${version}~git${mark}, before "
                "${version} and after its snapshots. To name it as a full clone would: git fetch --unshallow --tags")
        endif()
        set(version "${version}~git${mark}")
    elseif(untagged)
        set(version "${version}+git${mark}")
    endif()
    set(commitTime ${time} PARENT_SCOPE)
    set(commitVersion ${version} PARENT_SCOPE)
endfunction()

# contapacchetti_version_kind(TREE_VERSION VERSION KIND_VAR HASH_VAR): what
# TREE_VERSION is of the project's VERSION: "release" (VERSION itself),
# "after" (VERSION+git..., a snapshot after its release), "before"
# (VERSION~git..., a snapshot before it) or "unknown" (VERSION~unknown, a tree
# whose commit is not known); HASH_VAR is a snapshot's commit, else empty.
function(contapacchetti_version_kind treeVersion version kindVar hashVar)
    string(REPLACE "." "\\." escaped "${version}")
    set(hash "")
    if(treeVersion STREQUAL version)
        set(kind release)
    elseif(treeVersion MATCHES "^${escaped}\\+git([0-9]+|unknown)\\.[0-9]+\\.([0-9a-f]+)$")
        set(kind after)
        set(hash ${CMAKE_MATCH_2})
    elseif(treeVersion MATCHES "^${escaped}~git([0-9]+|unknown)\\.[0-9]+\\.([0-9a-f]+)$")
        set(kind before)
        set(hash ${CMAKE_MATCH_2})
    else()
        set(kind unknown)
    endif()
    set(${kindVar} ${kind} PARENT_SCOPE)
    set(${hashVar} "${hash}" PARENT_SCOPE)
endfunction()

# contapacchetti_read_release(SOURCE VERSION): the release's time and version,
# from a release tarball's files, else from the commit checked out. Sets in the
# caller releaseError (why neither can tell; else empty), releaseTime,
# releaseVersion (VERSION~unknown where neither can tell, which sorts before
# the release and after its snapshots, so that the release upgrades it), and
# releaseKind and releaseHash as contapacchetti_version_kind() names them.
function(contapacchetti_read_release source version)
    set(commitError "")
    if(EXISTS "${source}/source-date-epoch" AND EXISTS "${source}/release-version")
        file(STRINGS "${source}/source-date-epoch" commitTime LIMIT_COUNT 1)
        file(STRINGS "${source}/release-version" commitVersion LIMIT_COUNT 1)
    else()
        contapacchetti_read_commit("${source}" ${version})
    endif()
    if(NOT commitError AND NOT commitTime MATCHES "^[0-9]+$")
        set(commitError "'${commitTime}' is not a count of seconds")
    endif()
    string(STRIP "${commitError}" commitError)
    if(commitError)
        set(commitVersion ${version}~unknown)
    endif()
    contapacchetti_version_kind(${commitVersion} ${version} kind hash)
    set(releaseError "${commitError}" PARENT_SCOPE)
    set(releaseTime "${commitTime}" PARENT_SCOPE)
    set(releaseVersion "${commitVersion}" PARENT_SCOPE)
    set(releaseKind ${kind} PARENT_SCOPE)
    set(releaseHash "${hash}" PARENT_SCOPE)
endfunction()
