# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by the checks that run the end-to-end suite: what it listed or ran
# is read from GoogleTest's XML report (--gtest_output=xml:FILE), never from
# its console, whose wording GoogleTest may change. It brings skip.sh too.
# GoogleTest (1.12 here) writes each case on a line of its own: a listing's
# with no result, a run's with result="completed" or "skipped"; the first
# element counts failures and errors, not skips.

# shellcheck source=tests/lib/skip.sh
. "$(dirname "${BASH_SOURCE[0]}")/skip.sh"

# casesIn REPORT [RESULT]: how many cases REPORT names; with RESULT
# (completed, skipped), how many of them ran to that end. 0 without a report.
casesIn() {
    local pattern='<testcase '
    [ $# -lt 2 ] || pattern="<testcase .* result=\"$2\""
    [ -f "$1" ] || { echo 0; return; }
    grep -c -- "$pattern" "$1" || true
}

# passedIn REPORT: how many cases ran and passed: those that ran to their
# end, less those that failed or erred, as its first element counts them.
passedIn() {
    local failed
    failed=$(sed -n 's/^<testsuites .* failures="\([0-9]*\)" .* errors="\([0-9]*\)".*/\1 \2/p' "$1" 2>/dev/null |
        awk '{ n = $1 + $2 } END { print n + 0 }')
    echo $(($(casesIn "$1" completed) - failed))
}
