#!/bin/sh
# SPDX-License-Identifier: MIT
# Run by CTest after the tests (CTEST_CUSTOM_POST_TEST): CTest's console says
# only that a test skipped, so this shows there why, from the lines that the
# skips wrote into NOTES, a line "TEST: REASON" each.
# Usage: skip_reasons.sh NOTES
[ -s "$1" ] || exit 0
echo "Why they were skipped:"
sort "$1" | sed 's/^/  /'
