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

fail() { echo "$*" >&2; exit 1; }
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

# newestGlibc PROGRAM: the newest GLIBC_ symbol version that PROGRAM asks for.
newestGlibc() {
    readelf -VW "$1" | grep -oE 'GLIBC_[0-9.]+' | sed 's/GLIBC_//' | sort -uV | tail -1
}

# changelogHolds LABEL TEXT: every line of every NEWS item is in TEXT, as its own line.
changelogHolds() {
    local line lines
    lines=$(sed -E 's/^ *(\* |- )?//' <<<"$2")
    while IFS= read -r line; do
        grep -qxF -- "$line" <<<"$lines" || fail "$1 lacks the NEWS line: $line"
    done <<<"$(sed -n 's/^  \(  \|\* \)//p' "$source/NEWS")"
}

# manPages: the shipped man pages, from the manifest, a path each (/usr/share/man/...).
manPages() {
    sed -n 's|^\.\(/usr/share/man/.*\)|\1|p' <<<"$shipped"
}

# language PAGE: the language of a man page's path, empty for English.
language() {
    sed -n 's|^/usr/share/man/\([^/]*\)/man[0-9]/.*|\1|p' <<<"$1"
}
