#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The packages' changelogs, for a NEWS of two releases where project() names
# the newer, not yet tagged: a tree of unknown commit and a snapshot each
# begin with an entry of their own, dated at NEWS's newest entry for the
# first and at the commit's time for the snapshot, saying what they are (the
# snapshot names its commit) and carrying the newer release's items; below
# it stands the older release alone, the newer not being made; after the
# newer release is tagged, a snapshot's entry holds its note alone, above the
# release's own. The man pages carry the newest entry's date, and configure
# warns where project() names another version than NEWS begins with. A
# snapshot's version sorts after its parent's whatever the committers'
# clocks, is the same in a clone with more branches, and in a shallow clone
# says it cannot count, sorting after every counted one and before the release.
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
    [ "$snapshot" = "1.1.0~git1.20260101000000.$hash" ] || fail "the snapshot is named $snapshot"
    expect "a snapshot" "$changelog" "$snapshot" "A snapshot of commit $hash, not a release." \
        "Thu, 01 Jan 2026 00:00:00 +0000"
fi
# A configure where project() names a version that NEWS does not begin with warns.
tree "$work/ahead"
sed -i 's/^project(contapacchetti VERSION 1.1.0 /project(contapacchetti VERSION 1.2.0 /' "$work/ahead/CMakeLists.txt"
said=$(cd "$work/ahead" && "$cmake" -S . -B build -DBUILD_TESTING=OFF 2>&1) || fail "configuring $work/ahead: $said"
tr -s ' \n' '  ' <<<"$said" | grep -qF "NEWS begins with 1.1.0, the project is 1.2.0" ||
    fail "configure did not warn that NEWS begins with another version than project(): $said"

# versionOf DIR: the version that configuring DIR names.
versionOf() { configured "$1" | sed -n '1s/^contapacchetti (\([^)]*\)).*/\1/p'; }
# sortsAfter A B: version A sorts after B for dpkg, and for rpm where it is here.
sortsAfter() {
    dpkg --compare-versions "$1" gt "$2" || fail "$1 does not sort after $2 for dpkg"
    if command -v rpm >/dev/null; then
        [ "$(rpm --eval "%{lua: print(rpm.vercmp('$1', '$2'))}")" = 1 ] || fail "$1 does not sort after $2 for rpm"
    fi
}
if runsHere git git "the changelog and the versions of snapshots" && runsHere dpkg dpkg "how snapshots sort"; then
    # After the release: the release's own entry keeps its items, the snapshot's has its note alone.
    git -C "$work/snapshot" -c user.name=Test -c user.email=test@example.org tag -a v1.1.0 -m "contapacchetti 1.1.0"
    GIT_COMMITTER_DATE='@1767229200 +0000' git -C "$work/snapshot" -c user.name=Test -c user.email=test@example.org \
        commit --quiet --allow-empty -m "After the release"
    hash=$(git -C "$work/snapshot" log -1 --abbrev=12 --format=%h)
    changelog=$(configured "$work/snapshot")
    after=$(sed -n '1s/^contapacchetti (\([^)]*\)).*/\1/p' <<<"$changelog")
    [ "$after" = "1.1.0+git2.20260101010000.$hash" ] || fail "the snapshot after the release is named $after"
    headers=$(sed -n 's/^contapacchetti (\([^)]*\)).*/\1/p' <<<"$changelog" | tr '\n' ' ')
    [ "$headers" = "$after 1.1.0 1.0.0 " ] || fail "after the release, the changelog's entries are $headers"
    first=$(sed -n '1,/^ -- /p' <<<"$changelog")
    release=$(sed -n '/^contapacchetti (1.1.0)/,/^ -- /p' <<<"$changelog")
    if grep -qF "The newer release's item," <<<"$first" || ! grep -qxF "  * The newer release's item," <<<"$release"; then
        fail "after the release, the release's items are not in its own entry alone: $changelog"
    fi
    # A commit whose committer's clock is behind its parent's still sorts after it.
    GIT_COMMITTER_DATE='@1767225000 +0000' git -C "$work/snapshot" -c user.name=Test -c user.email=test@example.org \
        commit --quiet --allow-empty -m "Committed by a clock that is behind"
    sortsAfter "$(versionOf "$work/snapshot")" "$after"
    # Branches elsewhere in a clone change nothing: only the commits behind HEAD count.
    counted=$(versionOf "$work/snapshot")
    git clone --quiet "$work/snapshot" "$work/branches"
    for branch in one two; do
        git -C "$work/branches" checkout --quiet -b "$branch"
        git -C "$work/branches" -c user.name=Test -c user.email=test@example.org \
            commit --quiet --allow-empty -m "On $branch"
    done
    git -C "$work/branches" checkout --quiet "$(git -C "$work/snapshot" rev-parse HEAD)"
    [ "$(versionOf "$work/branches")" = "$counted" ] ||
        fail "a clone with more branches names $(versionOf "$work/branches"), not $counted"
    # A shallow clone cannot count: it says so, and sorts after every counted
    # snapshot and before the release that follows.
    git -C "$work/snapshot" tag -d v1.1.0 >/dev/null
    before=$(versionOf "$work/snapshot")
    git clone --quiet --depth 1 "file://$work/snapshot" "$work/shallow"
    shallow=$(versionOf "$work/shallow")
    [[ $shallow == 1.1.0~gitunknown.* ]] || fail "a shallow clone is named $shallow"
    sortsAfter "$shallow" "$before"
    sortsAfter 1.1.0 "$shallow"
fi
finish
echo "the changelogs of a tree of unknown commit and of snapshots before and after a release, for a NEWS of two"
echo "releases; versions that grow along the history, whatever the clocks, branches or depth"
