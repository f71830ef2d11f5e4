#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The packages' changelogs, for a NEWS of two releases where project() names
# the newer, not yet tagged: a tree of unknown commit and a snapshot each
# begin with an entry of their own, dated at NEWS's newest entry for the
# first and at the commit's time for the snapshot, saying what they are (the
# snapshot names its commit) and carrying the newer release's items; below
# it stands the older release alone, the newer not being made. The man pages
# carry the newest entry's date.
# Usage: changelog_test.sh SOURCE CMAKE
set -euo pipefail
# shellcheck source=tests/lib/skip.sh
. "$(dirname "$0")/../../tests/lib/skip.sh"
source=$1
cmake=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# tree DIR: a copy of the source, neither clone nor release tarball, of version
# 1.1.0, whose NEWS has a 1.1.0 entry above the others. Build trees, wherever
# they lie (a packager's obj-*), stay out: the tests write in them meanwhile.
tree() {
    mkdir -p "$1"
    tar -C "$source" --exclude-tag-all=CMakeCache.txt --exclude=./.git --exclude=./release-version \
        --exclude=./source-date-epoch \
        -cf - . | tar -C "$1" --no-same-owner -xf -
    sed -i 's/^project(contapacchetti VERSION [^ ]* /project(contapacchetti VERSION 1.1.0 /' "$1/CMakeLists.txt"
    printf '%s\n' "contapacchetti 1.1.0 (2027-01-02)" "" "  * The newer release's item," \
        "    and its continuation." "" | cat - "$source/NEWS" >"$1/NEWS"
}
# configured DIR: configures DIR; its Debian changelog on standard output.
configured() {
    local said
    said=$(cd "$1" && "$cmake" -S . -B build -DBUILD_TESTING=OFF 2>&1) || fail "configuring $1: $said"
    cat "$1/build/packaging/changelog"
}
# expect LABEL CHANGELOG VERSION NOTE DATE: CHANGELOG begins with VERSION's entry,
# which says NOTE, then the newer release's items, dated DATE; below it, 1.0.0's alone.
expect() {
    local label=$1 changelog=$2 version=$3 note=$4 date=$5
    local headers first
    headers=$(sed -n 's/^contapacchetti (\([^)]*\)).*/\1/p' <<<"$changelog" | tr '\n' ' ')
    [ "$headers" = "$version 1.0.0 " ] || fail "$label: the changelog's entries are $headers, not $version 1.0.0"
    first=$(sed -n '1,/^ -- /p' <<<"$changelog")
    [ "$(sed -n 3p <<<"$first")" = "  * $note" ] || fail "$label: the first entry does not say \"$note\": $first"
    if ! grep -qxF "  * The newer release's item," <<<"$first" || ! grep -qxF "    and its continuation." <<<"$first"; then
        fail "$label: the first entry lacks the newer release's items: $first"
    fi
    [ "$(sed -n 's/^ -- .*  //p' <<<"$first")" = "$date" ] || fail "$label: the first entry is not dated $date: $first"
}

tree "$work/unknown"
expect "a tree of unknown commit" "$(configured "$work/unknown")" 1.1.0~unknown \
    "Built from a tree whose commit is not known; not a release." "Sat, 02 Jan 2027 00:00:00 +0000"
grep -qF '.TH CONTAPACCHETTI 8 "1.1.0~unknown" "2027-01-02" ' "$work/unknown/build/man/contapacchetti.8" ||
    fail "the man page is not dated at NEWS's newest entry: $(grep '^\.TH' "$work/unknown/build/man/contapacchetti.8")"

if runsHere git git "the changelog of a snapshot"; then
    tree "$work/snapshot"
    git -C "$work/snapshot" init --quiet
    git -C "$work/snapshot" add .
    GIT_COMMITTER_DATE='@1767225600 +0000' git -C "$work/snapshot" -c user.name=Test -c user.email=test@example.org \
        commit --quiet -m "A snapshot"
    hash=$(git -C "$work/snapshot" log -1 --abbrev=12 --format=%h)
    changelog=$(configured "$work/snapshot")
    snapshot=$(sed -n '1s/^contapacchetti (\([^)]*\)).*/\1/p' <<<"$changelog")
    [[ $snapshot == "1.1.0~git20260101000000."*".$hash" ]] || fail "the snapshot is named $snapshot"
    expect "a snapshot" "$changelog" "$snapshot" "A snapshot of commit $hash, not a release." \
        "Thu, 01 Jan 2026 00:00:00 +0000"
fi
finish
echo "the changelogs of a tree of unknown commit and of a snapshot, for a NEWS of two releases"
