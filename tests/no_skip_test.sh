#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The no-skip switch: a script check that cannot run, one that runs in part,
# and an end-to-end row that cannot (Capability, with no setcap on PATH),
# skip with their reasons, which they note for CTest's summary; with
# CONTAPACCHETTI_NO_SKIP=1 each fails instead, saying what had to run, and
# with any other value skips. The summary names every reason noted, each with
# its tests, in the same order in every locale. fail() ends a check as failed.
# Usage: no_skip_test.sh TESTS [EMULATOR...], TESTS none where they were not built
set -euo pipefail
here=$(dirname "$0")
tests=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# fail(), which every check relies on, ends one as failed, never as a skip;
# proven before this check relies on it too.
status=0
# shellcheck disable=SC2016  # $1 is the inner shell's
said=$(bash -c '. "$1"; fail "a probe that failed"' probe "$here/lib/fail.sh" 2>&1) || status=$?
if [ "$status" != 1 ] || [ "$said" != "a probe that failed" ]; then
    echo "fail() ended a check with $status saying \"$said\", not with 1 saying \"a probe that failed\"" >&2
    exit 1
fi
# shellcheck source=tests/lib/gtest.sh
. "$here/lib/gtest.sh"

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
# A check that runs in part skips at its end, naming each part it left out.
# shellcheck disable=SC2016  # $1 is the inner shell's
partial=(bash -c '. "$1"; runsHere nowhere-bin nowhere "the first part" || true
    runsHere nowhere-bin nowhere "the second part" || true; finish; echo "passed"' partial "$here/lib/skip.sh")
expect 77 "skipped: not run here: the first part: needs nowhere (nowhere-bin); the second part: needs" \
    "Probe: not run here: the first part" env -u CONTAPACCHETTI_NO_SKIP "${partial[@]}"
expect 1 "CONTAPACCHETTI_NO_SKIP=1, so this must run: not run here: the first part" "" \
    env CONTAPACCHETTI_NO_SKIP=1 "${partial[@]}"
# Every reason noted in one run is in the summary, each with the tests it kept from running.
rm -f "$work/notes"
for probe in One Two Three; do
    reason="a reason of $probe's"
    [ "$probe" != Three ] || reason="a reason of One's"
    # shellcheck disable=SC2016  # $1 and $2 are the inner shell's
    env -u CONTAPACCHETTI_NO_SKIP CONTAPACCHETTI_SKIP_NOTES="$work/notes" CONTAPACCHETTI_TEST="$probe.Test" \
        bash -c '. "$1"; skip "$2"' probe "$here/lib/skip.sh" "$reason" >/dev/null || true
done
summary=$("$here/lib/skip_reasons.sh" "$work/notes")
[ "$summary" = "$(printf '%s\n' "Why tests were skipped:" "  a reason of One's:" "    One.Test" "    Three.Test" \
    "  a reason of Two's:" "    Two.Test")" ] || fail "the skip summary of three skips: $summary"
printf '%s\n' "B.Test: b reason" "A.Test: B reason" "C.Test: a reason" >"$work/reasons"
inC=$(LC_ALL=C "$here/lib/skip_reasons.sh" "$work/reasons")
inItalian=$(LC_ALL=it_IT.UTF-8 "$here/lib/skip_reasons.sh" "$work/reasons" 2>/dev/null)
[ "$inC" = "$inItalian" ] || fail "the skip reasons' order follows the locale: $inC / $inItalian"
[ "$tests" != none ] ||
    skip "the script checks' skips proven; not the end-to-end row's, which needs GoogleTest (libgtest-dev)"
row=(env PATH=/nonexistent "$@" "$tests" --gtest_filter=Capability.NormalUserWithCapNetRawGetsTheReport
    --gtest_output="xml:$work/row.xml")
# skipped ENV...: the row, run under env ENV..., skips, naming why.
skipped() {
    rm -f "$work/row.xml"
    expect 0 "cannot give" "Capability.NormalUserWithCapNetRawGetsTheReport: cannot give" env "$@" "${row[@]}"
    [ "$(casesIn "$work/row.xml" skipped)" = 1 ] || fail "the row did not skip under env $*: $(cat "$work/row.xml")"
}
skipped -u CONTAPACCHETTI_NO_SKIP
expect 1 "CONTAPACCHETTI_NO_SKIP=1, so this must run: cannot give" "" env CONTAPACCHETTI_NO_SKIP=1 "${row[@]}"
skipped CONTAPACCHETTI_NO_SKIP=0
# Each of the harness's skips adds its note to those before.
rm -f "$work/notes"
for run in first second; do
    env -u CONTAPACCHETTI_NO_SKIP CONTAPACCHETTI_SKIP_NOTES="$work/notes" "${row[@]}" >/dev/null 2>&1 ||
        fail "the $run skipping run failed"
done
noted=$(grep -c '^Capability.NormalUserWithCapNetRawGetsTheReport: cannot give' "$work/notes" || true)
[ "$noted" = 2 ] || fail "the notes of two skipping runs kept $noted of their reasons: $(cat "$work/notes")"
echo "skips skip with their reasons, and fail where every check must run"
