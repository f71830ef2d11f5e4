#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the Mix case of the end-to-end suite against PROGRAM; exits 77 (a CTest
# skip) when the case itself was skipped, so that a skip never passes as a pass.
# Usage: mix_case.sh PROGRAM TESTS [EMULATOR...]
set -euo pipefail
program=$1
tests=$2
shift 2
output=$(CONTAPACCHETTI_BIN=$program "$@" "$tests" --gtest_filter='Frames/Report.MatchesTheFrames/Mix' 2>&1) || {
    echo "$output" >&2
    exit 1
}
echo "$output"
if grep -q '^\[  SKIPPED \]' <<<"$output"; then
    exit 77
fi
