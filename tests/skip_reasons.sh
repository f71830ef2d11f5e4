#!/bin/sh
# SPDX-License-Identifier: MIT
# Run by CTest after the tests (CTEST_CUSTOM_POST_TEST): CTest's console says
# only that a test skipped, so this shows there why, from the lines that the
# skips wrote into NOTES, a line "TEST: REASON" each; each reason once, with
# the tests it kept from running.
# Usage: skip_reasons.sh NOTES
[ -s "$1" ] || exit 0
echo "Why tests were skipped:"
sed 's/: /\t/' "$1" | sort -t "$(printf '\t')" -k2,2 -k1,1 -u | awk -F '\t' '
    $2 != reason { reason = $2; print "  " reason ":" }
    { print "    " $1 }
'
