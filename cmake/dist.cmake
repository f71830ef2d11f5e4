# SPDX-License-Identifier: MIT
# The source release: the tracked files of the commit checked out, under NAME/,
# with the commit's time in NAME/source-date-epoch for the packages' time
# stamps, as OUT_DIR/NAME.tar.gz, and OUT_DIR/SHA256SUMS covering it.
#   cmake -DSOURCE_DIR=... -DOUT_DIR=... -DNAME=... -P dist.cmake
# git archive fixes order, owners, modes (0644, and 0755 for what is
# executable, whatever the tar.umask of the maintainer's git) and times (the
# commit's); gzip -n keeps the name and time out of its header, so one commit
# gives one tarball.
cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/release-time.cmake)
contapacchetti_commit_time(${SOURCE_DIR} commitTime)
execute_process(COMMAND ${CONTAPACCHETTI_GIT} -C ${SOURCE_DIR} status --porcelain --untracked-files=no
    OUTPUT_VARIABLE changes COMMAND_ERROR_IS_FATAL ANY)
if(NOT changes STREQUAL "")
    message(WARNING "dist: the tarball holds the last commit, not the uncommitted changes")
endif()

set(stage ${OUT_DIR}/dist-stage)
file(REMOVE_RECURSE ${stage})
file(WRITE ${stage}/source-date-epoch "${commitTime}\n")
execute_process(
    COMMAND ${CONTAPACCHETTI_GIT} -C ${SOURCE_DIR} -c tar.umask=0022 archive --format=tar --prefix=${NAME}/
        --add-file=${stage}/source-date-epoch HEAD
    COMMAND gzip -9n
    OUTPUT_FILE ${OUT_DIR}/${NAME}.tar.gz COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE ${stage})
file(SHA256 ${OUT_DIR}/${NAME}.tar.gz sum)
file(WRITE ${OUT_DIR}/SHA256SUMS "${sum}  ${NAME}.tar.gz\n")
message(STATUS "${OUT_DIR}/${NAME}.tar.gz, sha256 ${sum}")
