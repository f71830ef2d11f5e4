#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Both man pages format without a warning, keep the same structure, and carry
# in their footer the project's version and the date of the newest NEWS entry.
# Usage: man_pages.sh ENGLISH ITALIAN VERSION NEWS
set -eu
# shellcheck source=tests/skip.sh
. "$(dirname "$0")/skip.sh"
english=$1
italian=$2
version=$3
news=$4
released=$(sed -n 's/^contapacchetti [^ ]* (\([0-9]\{4\}-[0-9]\{2\}-[0-9]\{2\}\))$/\1/p' "$news" | head -n 1)
[ -n "$released" ] || { echo "$news names no release" >&2; exit 1; }
for page in "$english" "$italian"; do
    case $(grep '^\.TH ' "$page") in
        ".TH CONTAPACCHETTI 8 $released \"contapacchetti $version\" "*) ;;
        *) echo "$page: footer $(grep '^\.TH ' "$page"), not $released and contapacchetti $version" >&2; exit 1 ;;
    esac
done
need groff-base groff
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
echo "both pages clean, same structure, footer $released and contapacchetti $version"
