#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installing into a staging folder gives the files of shipped_files.txt,
# the program 0755 and the rest 0644,
# and the installed binary passes an end-to-end case.
# Usage: install_test.sh BUILD TESTS [EMULATOR...], the emulator for a cross build's TESTS.
set -euo pipefail
build=$1
tests=$2
shift 2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
# Modes too: users must be able to run the program and read its pages.
installed=$(cd "$stage" && find . -type f -printf '%m %p\n' | sort -k2)
expected=$(sed 's|^\./usr/bin/|755 &|; t; s|^|644 |' "$(dirname "$0")/shipped_files.txt")
if [ "$installed" != "$expected" ]; then
    printf 'installed:\n%s\nexpected:\n%s\n' "$installed" "$expected" >&2
    exit 1
fi
"$(dirname "$0")/mix_case.sh" "$stage/usr/bin/contapacchetti" "$tests" "$@"
