# SPDX-License-Identifier: MIT
# The source release: the tracked files of the commit checked out, under NAME/,
# with the release's version and time in NAME/release-version and
# NAME/source-date-epoch, as OUT_DIR/NAME.tar.gz, and OUT_DIR/SHA256SUMS
# covering it, the only tarball of ours left there. NAME is
# contapacchetti-VERSION on the commit tagged vVERSION, else a snapshot's
# (see release.cmake).
#   cmake -DSOURCE_DIR=... -DOUT_DIR=... -DVERSION=... -P dist.cmake
# git archive fixes order, owners, modes (0644, and 0755 for what is
# executable, whatever the tar.umask of the maintainer's git) and times (the
# commit's); gzip -n keeps the name and time out of its header, so one commit
# gives one tarball.
cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/release.cmake)
contapacchetti_read_commit(${SOURCE_DIR} ${VERSION})
if(commitError)
    message(FATAL_ERROR "dist: ${commitError}")
endif()
execute_process(COMMAND ${CONTAPACCHETTI_GIT} -C ${SOURCE_DIR} status --porcelain --untracked-files=no
    OUTPUT_VARIABLE changes COMMAND_ERROR_IS_FATAL ANY)
if(NOT changes STREQUAL "")
    message(WARNING "dist: the tarball holds the last commit, not the uncommitted changes")
endif()

set(name contapacchetti-${commitVersion})
# The tarball this build tree made last goes, so that an earlier commit's does not go out beside this one.
include(${CMAKE_CURRENT_LIST_DIR}/made.cmake)
set(record ${OUT_DIR}/dist-tarball.txt)
contapacchetti_remove_made(${record} ${OUT_DIR})
set(stage ${OUT_DIR}/dist-stage)
file(REMOVE_RECURSE ${stage})
file(WRITE ${stage}/source-date-epoch "${commitTime}\n")
file(WRITE ${stage}/release-version "${commitVersion}\n")
execute_process(
    COMMAND ${CONTAPACCHETTI_GIT} -C ${SOURCE_DIR} -c tar.umask=0022 archive --format=tar --prefix=${name}/
        --add-file=${stage}/source-date-epoch --add-file=${stage}/release-version HEAD
    COMMAND gzip -9n
    OUTPUT_FILE ${OUT_DIR}/${name}.tar.gz COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE ${stage})
file(WRITE ${record} "${OUT_DIR}/${name}.tar.gz\n")
file(SHA256 ${OUT_DIR}/${name}.tar.gz sum)
file(WRITE ${OUT_DIR}/SHA256SUMS "${sum}  ${name}.tar.gz\n")
if(NOT commitVersion STREQUAL VERSION)
    message(STATUS "The commit is not tagged v${VERSION}: this is a snapshot, not the release")
endif()
message(STATUS "${OUT_DIR}/${name}.tar.gz, sha256 ${sum}")
