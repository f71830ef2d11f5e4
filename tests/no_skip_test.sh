#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The no-skip switch: a script check that cannot run, and an end-to-end row
# that cannot (Capability, with no setcap on PATH), skip with their reasons,
# which they note for CTest's summary; with CONTAPACCHETTI_NO_SKIP=1 each
# fails instead, saying what had to run, and with any other value skips. The
# summary of the reasons is in the same order in every locale.
# Usage: no_skip_test.sh TESTS [EMULATOR...], TESTS none where they were not built
set -euo pipefail
here=$(dirname "$0")
tests=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*" >&2; exit 1; }

# expect STATUS SAID NOTED COMMAND...: COMMAND ends with STATUS, says SAID and notes NOTED (or nothing).
expect() {
    local status=$1 said=$2 noted=$3 output ended=0
    shift 3
    rm -f "$work/notes"
    output=$(CONTAPACCHETTI_SKIP_NOTES=$work/notes CONTAPACCHETTI_TEST=Probe "$@" 2>&1) || ended=$?
    [ "$ended" = "$status" ] || fail "$* ended with $ended, not $status: $output"
    grep -qF -- "$said" <<<"$output" || fail "$* did not say \"$said\": $output"
    if [ -n "$noted" ]; then
        grep -qF -- "$noted" "$work/notes" 2>/dev/null || fail "$* noted no \"$noted\""
    else
        [ ! -s "$work/notes" ] || fail "$* noted a skip where it failed: $(cat "$work/notes")"
    fi
}

# shellcheck disable=SC2016  # $1 is the inner shell's
probe=(bash -c '. "$1"; skip "a probe that cannot run"' probe "$here/lib/skip.sh")
expect 77 "skipped: a probe that cannot run" "Probe: a probe that cannot run" \
    env -u CONTAPACCHETTI_NO_SKIP "${probe[@]}"
expect 1 "CONTAPACCHETTI_NO_SKIP=1, so this must run: a probe that cannot run" "" \
    env CONTAPACCHETTI_NO_SKIP=1 "${probe[@]}"
expect 77 "skipped: a probe that cannot run" "Probe: a probe that cannot run" \
    env CONTAPACCHETTI_NO_SKIP=0 "${probe[@]}"
printf '%s\n' "B.Test: b reason" "A.Test: B reason" "C.Test: a reason" >"$work/reasons"
inC=$(LC_ALL=C "$here/lib/skip_reasons.sh" "$work/reasons")
inItalian=$(LC_ALL=it_IT.UTF-8 "$here/lib/skip_reasons.sh" "$work/reasons" 2>/dev/null)
[ "$inC" = "$inItalian" ] || fail "the skip reasons' order follows the locale: $inC / $inItalian"
if [ "$tests" = none ]; then
    echo "the script check's skip proven; the end-to-end row's needs GoogleTest (libgtest-dev)"
    exit 77
fi
row=(env PATH=/nonexistent "$@" "$tests" --gtest_filter=Capability.NormalUserWithCapNetRawGetsTheReport)
expect 0 "[  SKIPPED ] 1 test" "Capability.NormalUserWithCapNetRawGetsTheReport: cannot give" \
    env -u CONTAPACCHETTI_NO_SKIP "${row[@]}"
expect 1 "CONTAPACCHETTI_NO_SKIP=1, so this must run: cannot give" "" env CONTAPACCHETTI_NO_SKIP=1 "${row[@]}"
expect 0 "[  SKIPPED ] 1 test" "Capability.NormalUserWithCapNetRawGetsTheReport: cannot give" \
    env CONTAPACCHETTI_NO_SKIP=0 "${row[@]}"
echo "skips skip with their reasons, and fail where every check must run"
