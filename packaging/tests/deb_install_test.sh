#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the .deb for real with dpkg, as CI does: man finds every shipped
# man page in its language and the installed program passes the whole
# end-to-end suite, which fails once that program is broken (exits at once,
# or prints a wrong report), and with GTEST_FILTER set runs every case all
# the same; the package is removed after.
# Usage: deb_install_test.sh BUILD TESTS, as root
set -euo pipefail
# shellcheck source=tests/lib/skip.sh
. "$(dirname "$0")/../../tests/lib/skip.sh"
build=$1
tests=$2
need dpkg dpkg
need man-db man
# shellcheck source=packaging/tests/packages.sh
. "$(dirname "$0")/packages.sh"

pack DEB
quiet dpkg -i "$out"/contapacchetti_*.deb
trap 'dpkg -r contapacchetti >/dev/null; rm -rf "$out"' EXIT
while read -r page; do
    lang=$(language "$page")
    found=$(man -w ${lang:+-L "$lang"} contapacchetti)
    [ "$found" = "$page" ] || fail "man -w ${lang:+-L $lang }contapacchetti: $found, not $page"
done <<<"$(manPages)"
echo "man finds every page: $(manPages | tr '\n' ' ')"
installed=/usr/bin/contapacchetti
GTEST_FILTER='*Mix' "$suite/installed_test.sh" "$installed" "$tests"
# The same check, with the installed program broken, must fail: it tests that program.
cp -p "$installed" "$out/kept"
trap 'cp -p "$out/kept" "$installed"; dpkg -r contapacchetti >/dev/null; rm -rf "$out"' EXIT
for broken in 'exit 0' 'echo "Attendo i pacchetti..."; echo "totale pacchetti= 999"'; do
    printf '#!/bin/sh\n%s\n' "$broken" >"$installed"
    ! "$suite/installed_test.sh" "$installed" "$tests" >/dev/null 2>&1 ||
        fail "installed_test.sh passed a broken installed program: $broken"
done
cp -p "$out/kept" "$installed"
echo "installed_test.sh fails on a broken installed program"
