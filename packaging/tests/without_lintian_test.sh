#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The package check where lintian is missing runs in part: it skips, naming
# lintian as what it did not run, and notes that for CTest's summary, rather
# than pass bare. Where the package check cannot run at all here, this one
# skips for the same reason. COMMANDs are left off PATH too.
# Usage: without_lintian_test.sh BUILD MULTIARCH [COMMAND...]
set -euo pipefail
# shellcheck source=tests/lib/skip.sh
. "$(dirname "$0")/../../tests/lib/skip.sh"
build=$1
multiarch=$2
shift 2
# shellcheck source=packaging/tests/packages.sh
. "$(dirname "$0")/packages.sh"
status=0
said=$(env -u CONTAPACCHETTI_NO_SKIP CONTAPACCHETTI_SKIP_NOTES="$out/notes" CONTAPACCHETTI_TEST=Probe \
    "$suite/lib/run_without.sh" lintian "$@" -- "$(dirname "$0")/deb_test.sh" "$build" "$multiarch" 2>&1) || status=$?
if [ "$status" = 77 ] && ! grep -qF "skipped: not run here: " <<<"$said"; then
    skip "the package check cannot run here: $(sed -n 's/^skipped: //p' <<<"$said" | tail -1)"
fi
[ "$status" = 77 ] || fail "without lintian the package check ended with $status, not 77: $said"
grep -qF "lintian on the .deb: needs lintian (lintian)" <<<"$said" || fail "without lintian the package check did not name it: $said"
grep -qF "Probe: not run here: " "$out/notes" || fail "without lintian the package check noted no skip"
echo "without lintian the package check skips, naming it"
