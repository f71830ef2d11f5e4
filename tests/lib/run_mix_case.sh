#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the Mix case of the end-to-end suite against PROGRAM: passes only when
# that one case ran and passed, and skips (exit 77) when it skipped, so that
# neither a skip nor a case that no longer exists passes as a pass.
# Usage: run_mix_case.sh PROGRAM TESTS [EMULATOR...], TESTS none where they were not built
set -euo pipefail
# shellcheck source=tests/lib/skip.sh
. "$(dirname "$0")/skip.sh"
program=$1
tests=$2
shift 2
case=Frames/Report.MatchesTheFrames/Mix
[ "$tests" != none ] || skip "$case against $program: the end-to-end tests need GoogleTest (libgtest-dev)"
# The case's own skip reason is this check's.
reason=$(mktemp)
trap 'rm -f "$reason"' EXIT
output=$(CONTAPACCHETTI_SKIP_NOTES=$reason CONTAPACCHETTI_BIN=$program "$@" "$tests" --gtest_filter="$case" 2>&1) || {
    echo "$output" >&2
    exit 1
}
echo "$output"
if grep -qxF '[  SKIPPED ] 1 test, listed below:' <<<"$output"; then
    skip "$case against $program: $(sed "s|^$case: ||" "$reason")"
fi
grep -qxF '[  PASSED  ] 1 test.' <<<"$output" || { echo "$case did not run against $program" >&2; exit 1; }
