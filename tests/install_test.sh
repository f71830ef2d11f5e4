#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installing into a staging folder gives the files of shipped_files.txt,
# and the installed binary passes an end-to-end case.
# Usage: install_test.sh BUILD TESTS [EMULATOR...], the emulator for a cross build's TESTS.
set -euo pipefail
build=$1
tests=$2
shift 2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
installed=$(cd "$stage" && find . -type f | sort)
expected=$(cat "$(dirname "$0")/shipped_files.txt")
if [ "$installed" != "$expected" ]; then
    printf 'installed:\n%s\nexpected:\n%s\n' "$installed" "$expected" >&2
    exit 1
fi
"$(dirname "$0")/mix_case.sh" "$stage/usr/bin/contapacchetti" "$tests" "$@"
