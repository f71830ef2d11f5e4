#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# NEWS begins with the project's version, on any commit; every man page
# formats without a warning, keeps the English page's structure, and carries
# in its footer the version of the tree (a snapshot's, off the release) and
# the date of that NEWS entry, read from NEWS itself, apart from each other
# at 80 columns, as a snapshot's longest version is too.
# Usage: man_format_test.sh PROJECT-VERSION TREE-VERSION NEWS PAGE..., the English page first
set -eu
# shellcheck source=tests/lib/skip.sh
. "$(dirname "$0")/lib/skip.sh"
project=$1
version=$2
news=$3
shift 3
[ $# -gt 0 ] || { echo "no man page given" >&2; exit 1; }
newest=$(sed -n '1s/^contapacchetti \([^ ]*\) (\([0-9-]*\))$/\1 \2/p' "$news")
[ "${newest% *}" = "$project" ] || { echo "NEWS begins with '$(head -1 "$news")', not an entry for $project" >&2; exit 1; }
released=${newest#* }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for page in "$@"; do
    case $(grep '^\.TH ' "$page") in
        ".TH CONTAPACCHETTI 8 \"$version\" \"$released\" "*) ;;
        *) echo "$page: footer $(grep '^\.TH ' "$page"), not $version and $released" >&2; exit 1 ;;
    esac
done
need groff-base groff
# footer PAGE: its last line as a terminal of 80 columns shows it.
footer() { groff -man -Tutf8 -rLL=80n -P-cbou "$1" 2>/dev/null | sed '/^ *$/d' | tail -n 1; }
# The longest a snapshot's version grows: a count, a time to the second, a hash.
longest="$project~git99999.20270103023913.931976df7f62"
for page in "$@"; do
    warnings=$(groff -man -ww -z "$page" 2>&1)
    if [ -n "$warnings" ]; then
        echo "$page: $warnings" >&2
        exit 1
    fi
    for shown in "$version" "$longest"; do
        sed "2s/ \"$version\" / \"$shown\" /" "$page" >"$work/page"
        case $(footer "$work/page") in
            "$released "*" $shown "*) ;;
            *) echo "$page: at 80 columns the footer of $shown reads '$(footer "$work/page")'" >&2; exit 1 ;;
        esac
    done
    # No process substitution: a build root may have no /dev/fd.
    if [ "$(grep -o '^\.[A-Z]*' "$1")" != "$(grep -o '^\.[A-Z]*' "$page")" ]; then
        echo "$page differs from $1 in structure (its macros, in order)" >&2
        exit 1
    fi
done
echo "$# pages clean, of one structure, footer $released and $version"
