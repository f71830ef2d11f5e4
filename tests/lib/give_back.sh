#!/bin/sh
# SPDX-License-Identifier: MIT
# Run last, by CTest, as a test and again after the tests (CTest writes its
# cost data and its lists of failed and disabled tests after the last test):
# where root runs the tests (or the whole workflow) in a source tree that
# another user owns, as with sudo in one's own clone, the files root made in
# the build tree go to that user, so that their own build, ctest and cpack
# there go on working. Otherwise it does nothing, and says nothing.
# Usage: give_back.sh SOURCE BUILD
set -eu
source=$1
build=$2
owner=$(stat -c %u:%g "$source")
if [ "$(id -u)" != 0 ] || [ "${owner%%:*}" = 0 ]; then
    exit 0
fi
# -P and chown -h: links are changed themselves, never followed.
find -P "$build" -user 0 -exec chown -h "$owner" {} +
# And the directories made above it inside the source tree, such as build/.
dir=$(dirname "$build")
while [ "${dir#"$source"/}" != "$dir" ]; do
    [ "$(stat -c %u "$dir")" != 0 ] || chown -h "$owner" "$dir"
    dir=$(dirname "$dir")
done
echo "the build tree belongs to $owner again"
