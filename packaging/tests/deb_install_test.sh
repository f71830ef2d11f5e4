#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the .deb for real with dpkg, as CI does: man finds every shipped
# man page in its language and the installed program passes the whole
# end-to-end suite; the package is removed after.
# Usage: deb_install.sh BUILD TESTS, as root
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
"$suite/installed_test.sh" /usr/bin/contapacchetti "$tests"
