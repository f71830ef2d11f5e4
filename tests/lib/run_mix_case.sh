#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the Mix case of the end-to-end suite against PROGRAM: passes only when
# that one case ran and passed, and skips (exit 77) when it skipped, so that
# neither a skip nor a case that no longer exists passes as a pass.
# Usage: run_mix_case.sh PROGRAM TESTS [EMULATOR...], TESTS none where they were not built
set -euo pipefail
# shellcheck source=tests/lib/gtest.sh
. "$(dirname "$0")/gtest.sh"
program=$1
tests=$2
shift 2
case=Frames/Report.MatchesTheFrames/Mix
[ "$tests" != none ] || skip "$case against $program: the end-to-end tests need GoogleTest (libgtest-dev)"
# The case's own skip reason is this check's.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
output=$(CONTAPACCHETTI_SKIP_NOTES=$work/reason CONTAPACCHETTI_BIN=$program "$@" "$tests" --gtest_filter="$case" \
    --gtest_output="xml:$work/report.xml" 2>&1) || {
    echo "$output" >&2
    exit 1
}
echo "$output"
if [ "$(casesIn "$work/report.xml" skipped)" = 1 ]; then
    skip "$case against $program: $(sed "s|^$case: ||" "$work/reason")"
fi
[ "$(passedIn "$work/report.xml")" = 1 ] || fail "$case did not run against $program"
