#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every man page formats without a warning, keeps the English page's
# structure, and carries in its footer the project's version and the date of
# the newest NEWS entry.
# Usage: man_pages.sh VERSION DATE PAGE..., the English page first
set -eu
# shellcheck source=tests/skip.sh
. "$(dirname "$0")/skip.sh"
version=$1
released=$2
shift 2
[ $# -gt 0 ] || { echo "no man page given" >&2; exit 1; }
for page in "$@"; do
    case $(grep '^\.TH ' "$page") in
        ".TH CONTAPACCHETTI 8 $released \"contapacchetti $version\" "*) ;;
        *) echo "$page: footer $(grep '^\.TH ' "$page"), not $released and contapacchetti $version" >&2; exit 1 ;;
    esac
done
need groff-base groff
for page in "$@"; do
    warnings=$(groff -man -ww -z "$page" 2>&1)
    if [ -n "$warnings" ]; then
        echo "$page: $warnings" >&2
        exit 1
    fi
    if ! diff -u --label "$1" --label "$page" <(grep -o '^\.[A-Z]*' "$1") <(grep -o '^\.[A-Z]*' "$page") >&2; then
        echo "$page differs from $1 in structure" >&2
        exit 1
    fi
done
echo "$# pages clean, of one structure, footer $released and contapacchetti $version"
