#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The package check where lintian is missing runs in part: it skips, naming
# lintian as what it did not run, and notes that for CTest's summary, rather
# than pass bare.
# Usage: without_lintian_test.sh BUILD MULTIARCH
set -euo pipefail
# shellcheck source=tests/lib/skip.sh
. "$(dirname "$0")/../../tests/lib/skip.sh"
need dpkg-dev dpkg-architecture
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Every command on PATH but lintian.
mkdir "$work/bin"
IFS=: read -ra searched <<<"$PATH"
for dir in "${searched[@]}"; do
    [ ! -d "$dir" ] || find "$dir" -maxdepth 1 ! -type d -executable ! -name lintian -exec ln -sf {} "$work/bin/" \;
done
status=0
said=$(env -u CONTAPACCHETTI_NO_SKIP PATH="$work/bin" CONTAPACCHETTI_SKIP_NOTES="$work/notes" CONTAPACCHETTI_TEST=Probe \
    "$(dirname "$0")/deb_test.sh" "$@" 2>&1) || status=$?
[ "$status" = 77 ] || fail "without lintian the package check ended with $status, not 77: $said"
grep -qF "lintian on the .deb: needs lintian (lintian)" <<<"$said" || fail "without lintian the package check did not name it: $said"
grep -qF "Probe: not run here: " "$work/notes" || fail "without lintian the package check noted no skip"
echo "without lintian the package check skips, naming it"
