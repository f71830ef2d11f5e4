#!/bin/sh
# SPDX-License-Identifier: MIT
# Run by CTest after the tests (CTEST_CUSTOM_POST_TEST): CTest's console says
# only that a test skipped, so this shows there why, from the lines that the
# skips wrote into NOTES, a line "TEST: REASON" each; each reason once, with
# the tests it kept from running, in the same order in every locale.
# Usage: skip_reasons.sh NOTES
[ -s "$1" ] || exit 0
echo "Why tests were skipped:"
awk '{ at = index($0, ": "); reason = substr($0, at + 2); gsub(/\t/, " ", reason); print reason "\t" substr($0, 1, at - 1) }' "$1" |
    LC_ALL=C sort -u | awk -F '\t' '
        $1 != reason { reason = $1; print "  " reason ":" }
        { print "    " $2 }
    '
