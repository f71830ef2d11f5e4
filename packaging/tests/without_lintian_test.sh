#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The package check where lintian is missing runs in part: it skips, naming
# lintian as what it did not run, and notes that for CTest's summary, rather
# than pass bare.
# Usage: without_lintian_test.sh BUILD MULTIARCH
set -euo pipefail
# shellcheck source=tests/lib/skip.sh
. "$(dirname "$0")/../../tests/lib/skip.sh"
build=$1
# shellcheck source=packaging/tests/packages.sh
. "$(dirname "$0")/packages.sh"
pathWithout "$out/bin" lintian
status=0
said=$(env -u CONTAPACCHETTI_NO_SKIP PATH="$out/bin" CONTAPACCHETTI_SKIP_NOTES="$out/notes" CONTAPACCHETTI_TEST=Probe \
    "$(dirname "$0")/deb_test.sh" "$@" 2>&1) || status=$?
[ "$status" = 77 ] || fail "without lintian the package check ended with $status, not 77: $said"
grep -qF "lintian on the .deb: needs lintian (lintian)" <<<"$said" || fail "without lintian the package check did not name it: $said"
grep -qF "Probe: not run here: " "$out/notes" || fail "without lintian the package check noted no skip"
echo "without lintian the package check skips, naming it"
