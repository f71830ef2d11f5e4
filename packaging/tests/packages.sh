# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# shellcheck disable=SC2154,SC2034  # $build is the caller's; what is read here is for it
# Sourced by the package checks, after skip.sh, with the build tree in $build:
# what they share. Makes $out, a scratch folder removed at exit, and reads
# $source, $version and $shipped (the manifest of what ships).

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
suite=$(cd "$here/../../tests" && pwd)  # the checks of what ships, and its record
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# cached NAME: the value of NAME in the build's CMake cache.
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
source=$(cached CMAKE_HOME_DIRECTORY)
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
shipped=$(cat "$suite/shipped_files.txt")

# quiet COMMAND...: runs COMMAND, and shows what it said only when it fails.
quiet() {
    local said
    said=$("$@" 2>&1) || { echo "$said" >&2; return 1; }
}

# pack GENERATOR [DIR]: packs the build into DIR ($out), what cpack said in $packed.
# Where the release's time cannot be had (no git, a clone that git will not read),
# skips with cpack's words.
pack() {
    local said
    said=$(cpack -G "$1" --config "$build/CPackConfig.cmake" -B "${2:-$out}" 2>&1) && packed=$said && return
    if grep -q 'No release time' <<<"$said"; then
        skip "$(sed -n '/No release time/,/^Call Stack\|^CPack Error/p' <<<"$said" | grep -v '^Call Stack\|^CPack Error' | tr -s ' \n\t' '   ' |
            sed 's/^ //; s/ $//')"
    fi
    echo "$said" >&2
    return 1
}

# policy TOOL-ON-PACKAGE TAGS: tags fail where every check must run (CI, which runs the
# lintian and rpmlint the project is checked against); elsewhere, as from a newer
# tool, they are shown and the check counts as not run.
policy() {
    [ "${CONTAPACCHETTI_NO_SKIP:-}" != 1 ] || fail "$1: $2"
    echo "$1: $2" >&2
    notRun "$1 found tags, shown above"
}

# shellcheck source=tests/lib/path_without.sh
. "$suite/lib/path_without.sh"

# newestGlibc PROGRAM: the newest GLIBC_ symbol version that PROGRAM asks for.
newestGlibc() {
    readelf -VW "$1" | grep -oE 'GLIBC_[0-9.]+' | sed 's/GLIBC_//' | sort -uV | tail -1
}

# changelogHolds LABEL TEXT HEADER ITEM CONTINUATION: TEXT, a changelog whose
# entries begin with a line that matches the extended regular expression
# HEADER (its first group the entry's version), begins with $version's entry;
# each release of NEWS has an entry of its own, holding each line of its NEWS
# items as a line, led by ITEM where it begins an item and by CONTINUATION
# where it goes on with one, save the newest where $version is a snapshot
# before it (VERSION~...): that release is not yet made, so it has no entry,
# and its lines are in the snapshot's.
changelogHolds() {
    local label=$1 header=$3 item=$4 continuation=$5 packageVersion=$version line entry="(before any entry)" newest=""
    local first target
    local -A entries=() news=()
    local order=()
    while IFS= read -r line; do
        if [[ $line =~ $header ]]; then
            entry=${BASH_REMATCH[1]}
            order+=("$entry")
        else
            entries[$entry]+="$line"$'\n'
        fi
    done <<<"$2"
    first=${order[0]:-}
    [ "$first" = "$packageVersion" ] || fail "$label begins with ${first:-no entry}, not $packageVersion"
    while IFS= read -r line; do
        if [[ $line =~ ^contapacchetti\ ([^ ]+)\ \( ]]; then
            entry=${BASH_REMATCH[1]}
            newest=${newest:-$entry}
        elif [[ $line =~ ^\ \ \*\ (.*)$ ]]; then
            news[$entry]+="$item${BASH_REMATCH[1]}"$'\n'
        elif [[ $line =~ ^\ \ \ \ (.*)$ ]]; then
            news[$entry]+="$continuation${BASH_REMATCH[1]}"$'\n'
        fi
    done <"$source/NEWS"
    for entry in "${order[@]:1}"; do
        [ -n "${news[$entry]+x}" ] || fail "$label has an entry for $entry, which NEWS does not name"
        [[ $entry != "$newest" || $packageVersion != "$newest~"* ]] ||
            fail "$label has an entry for $newest, a release not yet made when $packageVersion was"
    done
    for entry in "${!news[@]}"; do
        target=$entry
        [[ $entry != "$newest" || $packageVersion != "$newest~"* ]] || target=$first
        [ -n "${entries[$target]+x}" ] || fail "$label has no entry for $entry"
        while IFS= read -r line; do
            grep -qxF -- "$line" <<<"${entries[$target]}" || fail "$label lacks, in $target's entry, the NEWS line: $line"
        done <<<"${news[$entry]%$'\n'}"
    done
}

# manPages: the shipped man pages, from the manifest, a path each (/usr/share/man/...).
manPages() {
    sed -n 's|^\.\(/usr/share/man/.*\)|\1|p' <<<"$shipped"
}

# language PAGE: the language of a man page's path, empty for English.
language() {
    sed -n 's|^/usr/share/man/\([^/]*\)/man[0-9]/.*|\1|p' <<<"$1"
}
