#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Both man pages format without a warning and keep the same structure.
set -eu
english=$1
italian=$2
for page in "$english" "$italian"; do
    warnings=$(groff -man -ww -z "$page" 2>&1)
    if [ -n "$warnings" ]; then
        echo "$page: $warnings" >&2
        exit 1
    fi
done
if ! diff -u --label english --label italian \
    <(grep -o '^\.[A-Z]*' "$english") <(grep -o '^\.[A-Z]*' "$italian") >&2; then
    echo "the two pages differ in structure" >&2
    exit 1
fi
echo "both pages clean, same structure"
