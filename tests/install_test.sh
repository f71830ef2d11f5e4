#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installing into a staging folder gives the files of shipped_files.txt,
# the program 0755 and the rest 0644, and no file a capability, whether
# the staging folder is DESTDIR or the prefix itself; and the installed
# binary passes an end-to-end case.
# Usage: install_test.sh BUILD TESTS [EMULATOR...], the emulator for a cross build's TESTS.
set -euo pipefail
# shellcheck source=tests/skip.sh
. "$(dirname "$0")/skip.sh"
build=$1
tests=$2
shift 2
stage=$(mktemp -d)
prefixed=$(mktemp -d)
trap 'rm -rf "$stage" "$prefixed"' EXIT

DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
cmake --install "$build" --prefix "$prefixed/usr" >/dev/null
# Modes too: users must be able to run the program and read its pages.
expected=$(sed 's|^\./usr/bin/|755 &|; t; s|^|644 |' "$(dirname "$0")/shipped_files.txt")
for root in "$stage" "$prefixed"; do
    installed=$(cd "$root" && find . -type f -printf '%m %p\n' | sort -k2)
    if [ "$installed" != "$expected" ]; then
        printf 'installed:\n%s\nexpected:\n%s\n' "$installed" "$expected" >&2
        exit 1
    fi
done
# Giving the program cap_net_raw is the administrator's step, never the install's.
if unless libcap2-bin getcap "that the install gives no file a capability"; then
    capabilities=$(getcap -r "$stage" "$prefixed")
    [ -z "$capabilities" ] || { printf 'the install gave capabilities:\n%s\n' "$capabilities" >&2; exit 1; }
fi
"$(dirname "$0")/mix_case.sh" "$stage/usr/bin/contapacchetti" "$tests" "$@"
finish
