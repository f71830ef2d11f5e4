#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What root makes in a build tree of another user's source tree goes to that
# user: the build tree's files, and the directories made above it in the
# source tree (build/), so that the user's own configure there works after
# root's; nothing outside the source tree changes owner, a link's target
# included, and a tree of root's own is left as it is, as are the install
# records of a build tree of root's own in the user's tree.
# Usage: give_back_test.sh, as root
set -euo pipefail
# shellcheck source=tests/lib/skip.sh
. "$(dirname "$0")/lib/skip.sh"
giveBack=$(cd "$(dirname "$0")/../cmake" && pwd)/give-back.sh
[ "$(id -u)" = 0 ] || skip "the build tree is given back only by root"
# Root that may act as another user, with CAP_SETUID (7).
hasCapability 7 || skip "needs root with CAP_SETUID, which this uid 0 lacks"
# Under /tmp, whatever TMPDIR says, and open to be crossed: that user must reach the clone.
work=$(mktemp -d /tmp/contapacchetti-give-back.XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 0711 "$work"
source=$work/clone
mkdir -p "$source/src"
chown -R 65534:65534 "$source"
mkdir -p "$source/build/default/tests"
touch "$source/build/default/CMakeCache.txt" "$source/build/default/tests/list" "$work/outside"
# A link of root's in the build tree is given back itself; what it points to, outside, is not.
ln -s "$work/outside" "$source/build/default/link"
"$giveBack" "$source" "$source/build/default" >/dev/null
roots=$(find "$source" -user 0)
[ -z "$roots" ] || fail "root's left in the user's tree: $roots"
[ "$(stat -c %u:%a "$work")" = 0:711 ] || fail "the directory above the source tree changed"
[ "$(stat -c %u "$work/outside")" = 0 ] || fail "the target of a link in the build tree, outside it, changed owner"
# An install's records in a build tree of root's own, in the user's tree, stay root's.
mkdir "$source/build-root"
touch "$source/build-root/install_places.txt"
"$giveBack" "$source" "$source/build-root" "$source/build-root/install_places.txt"
[ "$(stat -c %u "$source/build-root/install_places.txt")" = 0 ] ||
    fail "the records of root's own build tree in the user's tree went to the user"
rm -r "$source/build-root"
# The user can now configure a tree of their own there.
setpriv --reuid=65534 --regid=65534 --clear-groups mkdir "$source/build/clang" ||
    fail "the user cannot make a build tree of their own in build/"
mine=$work/mine
mkdir -p "$mine/build/default"
"$giveBack" "$mine" "$mine/build/default" >/dev/null
[ -z "$(find "$mine" ! -user 0)" ] || fail "a tree of root's own changed owner"
echo "root's build tree in another user's clone is theirs again, build/ too, and nothing else changed"
