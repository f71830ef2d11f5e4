#!/bin/sh
# SPDX-License-Identifier: MIT
# Where root works in a source tree that another user owns (sudo in one's own
# clone), what root wrote in its build tree goes to that user, so that their
# own build, install, ctest and cpack there go on working. Run by an install
# and an uninstall for the records they wrote in the build tree (FILE...),
# and by CTest, as a test and again after the tests (CTest writes its cost
# data and its lists of failed and disabled tests after the last test), for
# the whole build tree and the directories made above it in the source tree,
# such as build/. Otherwise it does nothing, and says nothing.
# The records go to the build tree's owner, who may be root (a container that
# builds as root in a user's source tree): they are that build tree's.
# Usage: give-back.sh SOURCE BUILD [FILE...]
set -eu
source=$1
build=$2
shift 2
[ "$(id -u)" = 0 ] || exit 0
# -P and chown -h: links are changed themselves, never followed.
if [ $# -gt 0 ]; then
    owner=$(stat -c %u:%g "$build")
    [ "${owner%%:*}" = 0 ] || chown -h "$owner" "$@"
    exit 0
fi
owner=$(stat -c %u:%g "$source")
[ "${owner%%:*}" != 0 ] || exit 0
find -P "$build" -user 0 -exec chown -h "$owner" {} +
dir=$(dirname "$build")
while [ "${dir#"$source"/}" != "$dir" ]; do
    [ "$(stat -c %u "$dir")" != 0 ] || chown -h "$owner" "$dir"
    dir=$(dirname "$dir")
done
echo "the build tree belongs to $owner again"
