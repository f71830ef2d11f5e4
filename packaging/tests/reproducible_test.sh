#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Packages and tarball do not depend on where, when or how they are made:
# two clones of the tree's last commit, tagged as the release, at two paths, a
# few seconds apart, one under umask 022, TZ=UTC and C.UTF-8, the other under
# umask 077, another zone, an Italian locale and another host name, give the
# same source tarball, named for the release, and the same .deb and .rpm; the
# tarball, unpacked outside git and built the second way, gives those same
# packages too.
# The release's time is the commit's, not its author's. A commit before the
# tag, or with a release candidate's or a lightweight tag, makes a snapshot that sorts before
# the release; a commit after the tag makes one that sorts after it, whose
# tarball and packages say so; a tree inside another repository makes neither;
# a plain export, and a git tree with no commit, are of unknown commit.
# Usage: reproducible_test.sh [SOURCE]  (default: the tree this script is in)
set -euo pipefail
source=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset SOURCE_DATE_EPOCH

# shellcheck source=tests/lib/fail.sh
. "$(dirname "$0")/../../tests/lib/fail.sh"
# A locale of another language, built here so that none needs to be installed.
mkdir "$work/locale"
localedef -i it_IT -f UTF-8 "$work/locale/it_IT.UTF-8" >/dev/null 2>&1 ||
    fail "cannot build it_IT.UTF-8 (the packages locales and libc-l10n provide it)"

# buildAndPack TREE HOW: builds and packs TREE with the release steps' commands, the
# usual way or the other (umask, zone, locale, host name), as HOW says.
buildAndPack() {
    local tree=$1 how=$2
    (
        if [ "$how" = usual ]; then
            umask 022
            export TZ=UTC LC_ALL=C.UTF-8
        else
            umask 077
            export LOCPATH=$work/locale TZ='<+1245>-12:45' LC_ALL=it_IT.UTF-8
        fi
        cd "$tree"
        cmake --preset default -DBUILD_TESTING=OFF >/dev/null
        cmake --build --preset default >/dev/null
        if [ -d .git ]; then
            cmake --build build/default --target dist >/dev/null
        fi
        cd build/default
        cpack -G DEB >/dev/null
        if [ "$how" = usual ]; then
            cpack -G RPM >/dev/null
        else
            # The .rpm records its build host unless told otherwise.
            "${ownHost[@]}" sh -c 'hostname another-builder.example && cpack -G RPM >/dev/null'
        fi
    )
}
# A host name of its own, which takes root or a user namespace.
if [ "$(id -u)" = 0 ]; then
    ownHost=(unshare --uts)
else
    ownHost=(unshare --user --map-current-user --uts)
fi

# The check's commits are made in the afternoon (UTC), an hour apart, so that
# a snapshot's name written with a 12-hour clock differs from the one expected.
afternoon=$(date -u -d '2026-12-31 15:04:05' +%s)
commits=0
# nextCommit: sets commitTime to the time of the check's next commit, for GIT_COMMITTER_DATE.
nextCommit() {
    commitTime="@$((afternoon + 3600 * commits)) +0000"
    commits=$((commits + 1))
}

# The tree's last commit, and on top of it one authored long before it was
# committed, as an amend or a rebase leaves it: the release's time is the commit's.
base=$work/base
git clone --quiet "$source" "$base"
nextCommit
GIT_AUTHOR_DATE='@1000000000 +0000' GIT_COMMITTER_DATE=$commitTime git -C "$base" -c user.name=Test \
    -c user.email=test@example.org commit --quiet --allow-empty -m "Authored before it was committed"
[ "$(git -C "$base" log -1 --format=%at)" != "$(git -C "$base" log -1 --format=%ct)" ] ||
    fail "the test commit's author and commit dates are the same"
version=$(sed -n 's/^project(contapacchetti VERSION \([^ ]*\) .*/\1/p' "$base/CMakeLists.txt")
[ -n "$version" ] || fail "no version in project() of CMakeLists.txt"
tag() { git -C "$base" -c user.name=Test -c user.email=test@example.org tag -a "$1" -m "contapacchetti $1"; }
# commitMark CLONE: how a snapshot of CLONE's commit is marked: the commits
# behind it, its time in UTC, its hash.
commitMark() {
    echo "$(git -C "$1" rev-list --count HEAD).$(TZ=UTC git -C "$1" log -1 --date=format-local:%Y%m%d%H%M%S --format=%cd).$(
        git -C "$1" log -1 --abbrev=12 --format=%h)"
}
rpmOrder() { rpm --eval "%{lua: print(rpm.vercmp('$1', '$2'))}"; }
# sortsBefore A B: dpkg and rpm both sort version A before B, else it fails saying so.
sortsBefore() {
    if ! dpkg --compare-versions "$1" lt "$2" || [ "$(rpmOrder "$1" "$2")" != -1 ]; then
        fail "$1 does not sort before $2 for dpkg and rpm"
    fi
}
commit() {
    nextCommit
    GIT_COMMITTER_DATE=${GIT_COMMITTER_DATE:-$commitTime} git -c user.name=Test -c user.email=test@example.org \
        commit --quiet "$@"
}
# In the tree here: configure and build the program (no tests) in build/default.
build() {
    cmake --preset default -DBUILD_TESTING=OFF >/dev/null
    cmake --build build/default >/dev/null
}
# packs CASE: cpack makes the .deb in build/default, else the check fails
# naming CASE, with what cpack said (kept in $work/CASE.log).
packs() {
    (cd build/default && cpack -G DEB >"$work/$1.log" 2>&1) || fail "cpack, $1: $(cat "$work/$1.log")"
}
# refuses CASE SAYING: cpack makes nothing, and says SAYING.
refuses() {
    ! (cd build/default && cpack -G DEB >"$work/$1.log" 2>&1) || fail "cpack packed, $1"
    tr -s " \n" "  " <"$work/$1.log" | grep -q "$2" || fail "cpack did not say \"$2\", $1: $(cat "$work/$1.log")"
}
# packedAs VERSION: the .deb in build/default and the man page carry VERSION.
packedAs() {
    [ -f "build/default/contapacchetti_${1}_$(dpkg --print-architecture).deb" ] ||
        fail "packed as $(cd build/default && echo contapacchetti_*.deb), not $1"
    grep -qF ".TH CONTAPACCHETTI 8 \"$1\" " build/default/man/contapacchetti.8 ||
        fail "the man page says $(grep '^\.TH' build/default/man/contapacchetti.8), not $1"
}

# Before the release, and with a release candidate's tag, the commit is a
# snapshot that dpkg and rpm sort before the release, named for its time in
# UTC whatever the builder's zone.
tag "v$version-rc1"
early=$work/early/contapacchetti
git clone --quiet "$base" "$early"
(
    cd "$early"
    TZ='<+1245>-12:45' cmake --preset default -DBUILD_TESTING=OFF >/dev/null
    TZ='<+1245>-12:45' cmake --build build/default --target dist >/dev/null
)
preRelease="$version~git$(commitMark "$base")"
[ -f "$early/build/default/contapacchetti-$preRelease.tar.gz" ] ||
    fail "before the release, no snapshot tarball contapacchetti-$preRelease.tar.gz: $(ls "$early/build/default")"
sortsBefore "$preRelease" "$version"
echo "before the release: contapacchetti-$preRelease.tar.gz, which sorts before $version"
# A later commit before the release (in a clone of its own, a minute on) sorts
# after the candidate's snapshot, as CONTRIBUTING.md tells packagers to name a candidate.
later=$work/later
git clone --quiet "$base" "$later"
(cd "$later" && GIT_COMMITTER_DATE="@$(($(git log -1 --format=%ct) + 60)) +0000" commit --allow-empty -m "After rc1")
sortsBefore "$preRelease" "$version~git$(commitMark "$later")"
# Two commits of one second sort in the order they were made, though the
# later one's hash sorts first: a commit is made again until it does.
same=$work/same
git clone --quiet "$later" "$same"
sameSecond="@$(git -C "$same" log -1 --format=%ct) +0000"
first="$version~git$(commitMark "$same")"
for attempt in $(seq 1 64); do
    (cd "$same" && GIT_COMMITTER_DATE=$sameSecond commit --allow-empty -m "The same second, attempt $attempt")
    second="$version~git$(commitMark "$same")"
    [[ ${second##*.} > ${first##*.} ]] || break
    git -C "$same" reset --quiet --hard HEAD~1
done
[[ ${second##*.} < ${first##*.} ]] || fail "no commit of the same second had a hash that sorts first"
sortsBefore "$first" "$second"
echo "snapshots of one second: $first, then $second"

# A lightweight tag vVERSION makes no release: the release is the annotated tag.
light=$work/light
git clone --quiet "$base" "$light"
git -C "$light" tag "v$version"
(cd "$light" && build && packs "with a lightweight tag" && packedAs "$preRelease")
echo "a lightweight tag v$version: still the snapshot $preRelease"

# Tagged as the release steps tag it.
tag "v$version"

# rpmbuild takes no blank in a path, so no path has one.
one=$work/one/contapacchetti
two=$work/second/elsewhere/contapacchetti
git clone --quiet "$base" "$one"
buildAndPack "$one" usual
sleep 1  # so that a time stamp that leaks in differs
# The second clone itself made under umask 077: its files are 0600.
(umask 077 && git clone --quiet "$base" "$two")
[ "$(stat -c %a "$two/CMakeLists.txt")" = 600 ] || fail "the clone under umask 077 has CMakeLists.txt $(stat -c %a "$two/CMakeLists.txt")"
buildAndPack "$two" other
# And built under umask 077: its build tree's files are 0600 too.
[ "$(stat -c %a "$two/build/default/CMakeCache.txt")" = 600 ] ||
    fail "the second build did not run under umask 077: CMakeCache.txt $(stat -c %a "$two/build/default/CMakeCache.txt")"

cd "$one/build/default"
tarball=$(echo contapacchetti-*.tar.gz)
packages=(contapacchetti_*.deb contapacchetti-*.rpm)
if [ "$tarball" != "contapacchetti-$version.tar.gz" ] || [ ${#packages[@]} -ne 2 ]; then
    fail "expected contapacchetti-$version.tar.gz, a .deb and an .rpm: $tarball ${packages[*]}"
fi
sha256sum --check --quiet SHA256SUMS || fail "SHA256SUMS does not match $tarball"
for file in "$tarball" SHA256SUMS "${packages[@]}"; do
    cmp "$file" "$two/build/default/$file" || fail "$file differs between the two clones"
done
# Identical, and right: every directory in both packages 0755.
closed=$( (dpkg-deb --contents "${packages[0]}" | awk '{print $1, $6}'
    rpm -qp --qf '[%{FILEMODES:perms} %{FILENAMES}\n]' "${packages[1]}") | grep '^d' | grep -v '^drwxr-xr-x ' || true)
[ -z "$closed" ] || fail "directories in the packages that are not 0755: $closed"

# The tarball holds the commit's files and its time, and builds without git.
release=$work/release
mkdir "$release"
tar -xzf "$tarball" -C "$release"
tree=$release/${tarball%.tar.gz}
listed=$(tar -tzf "$tarball" | sed "s|^${tarball%.tar.gz}/||" | grep -v '/$' | grep -v '^$' | sort)
tracked=$(git -C "$one" ls-files | sort)
[ "$listed" = "$(printf '%s\n' "$tracked" release-version source-date-epoch | sort)" ] ||
    fail "the tarball does not hold exactly the tracked files, release-version and source-date-epoch"
[ "$(cat "$tree/release-version")" = "$version" ] || fail "release-version is not $version"
[ "$(cat "$tree/source-date-epoch")" = "$(git -C "$one" log -1 --format=%ct)" ] || fail "source-date-epoch is not the commit's time"
modes=$(tar -tvzf "$tarball" | awk '{print $1}' | sort -u | grep -vxE -- '-rw-r--r--|-rwxr-xr-x|drwxr-xr-x' || true)
[ -z "$modes" ] || fail "the tarball has members of modes other than 0644 and 0755: $modes"
buildAndPack "$tree" other
for file in "${packages[@]}"; do
    cmp "$file" "$tree/build/default/$file" || fail "$file differs between the clone and the tarball"
done
echo "$tarball, ${packages[*]}: byte-identical from two clones and from the tarball, under umask 022 and 077"

# A commit after the tag is a snapshot: packing without configuring again
# stops, and the tarball and packages carry the snapshot's version.
cd "$one"
commit --allow-empty -m "After the release"
refuses "a commit it was not configured for" "configure again"
snapshot="$version+git$(commitMark .)"
cmake --preset default >/dev/null
cmake --build build/default --target dist >/dev/null
(cd build/default && cpack -G DEB >/dev/null)
# The release's tarball and .deb are gone: the release steps' globs and the
# README's install line take just what was made last.
tarballs=(build/default/contapacchetti-*.tar.gz)
debs=(build/default/contapacchetti_*.deb)
[ "${tarballs[*]}" = "build/default/contapacchetti-$snapshot.tar.gz" ] || fail "tarballs beside the snapshot's: ${tarballs[*]}"
(cd build/default && sha256sum --check --quiet SHA256SUMS) || fail "SHA256SUMS does not cover the snapshot's tarball"
[ ${#debs[@]} = 1 ] || fail ".debs beside the snapshot's: ${debs[*]}"
[ "$(dpkg-deb --field "${debs[0]}" Version)" = "$snapshot" ] || fail "the snapshot's .deb is not $snapshot"
sortsBefore "$version" "$snapshot"
sortsBefore "$snapshot" "$(awk -F. -v OFS=. '{ $NF = $NF + 1; print }' <<<"$version")"
# The snapshot's tarball says so in its own files: its packages and man pages carry the snapshot's version.
snapshotTree=$work/snapshot
mkdir "$snapshotTree"
tar -xzf "${tarballs[0]}" -C "$snapshotTree"
cd "$snapshotTree/contapacchetti-$snapshot"
[ "$(cat release-version)" = "$snapshot" ] || fail "the snapshot's tarball says release-version $(cat release-version)"
build
packs "the snapshot's tarball"
packedAs "$snapshot"
cd "$one"
echo "the next commit: contapacchetti-$snapshot.tar.gz and its packages, and those of the tarball, and their man pages"
# A tarball that dist did not make stays beside the one it makes again.
touch build/default/contapacchetti-0.9.tar.gz
cmake --build build/default --target dist >/dev/null
[ -e build/default/contapacchetti-0.9.tar.gz ] || fail "dist removed contapacchetti-0.9.tar.gz, which it did not make"
rm build/default/contapacchetti-0.9.tar.gz

# A shallow clone of that commit cannot see the tag nor count the commits
# behind it: configure, dist and cpack say so and how to fetch them, and name
# it the lower way, its count unknown, which the release upgrades.
shallow=$work/shallow
git clone --quiet --depth 1 "file://$one" "$shallow"
[ "$(git -C "$shallow" rev-parse --is-shallow-repository)" = true ] || fail "git clone --depth 1 made no shallow clone"
cd "$shallow"
mark=$(commitMark .)
lower="$version~gitunknown.${mark#*.}"
sortsBefore "$lower" "$version"
for step in "cmake --preset default -DBUILD_TESTING=OFF" "cmake --build build/default --target dist" \
    "cmake --build build/default" "cpack -G DEB --config build/default/CPackConfig.cmake -B build/default"; do
    said=$($step 2>&1) || fail "$step in a shallow clone: $said"
    [ "$step" = "cmake --build build/default" ] && continue
    tr -s " \n" "  " <<<"$said" | grep -q "shallow clone.*git fetch --unshallow --tags" ||
        fail "$step did not say that the clone is shallow: $said"
done
if [ ! -f "build/default/contapacchetti-$lower.tar.gz" ] ||
    [ ! -f "build/default/contapacchetti_${lower}_$(dpkg --print-architecture).deb" ]; then
    fail "a shallow clone is not named $lower: $(ls build/default)"
fi
cd "$one"
echo "a shallow clone: named $lower, and every step says why"

# Configured from inside its build directory (cmake ..): a commit still configures again.
inside=$work/inside
git clone --quiet "$one" "$inside"
mkdir "$inside/b"
cd "$inside/b"
cmake .. -DBUILD_TESTING=OFF >/dev/null
commit --allow-empty -m "Built from inside"
cmake --build . >/dev/null
(cpack -G DEB >"$work/inside.log" 2>&1) || fail "cpack after a commit, configured from the build directory: $(cat "$work/inside.log")"
[ -f "contapacchetti_$version+git$(commitMark ..)_$(dpkg --print-architecture).deb" ] || fail "packed as: $(ls)"
cd "$one"
echo "configured from inside its build directory: a commit configures again"

# A version in project() that NEWS does not describe: cpack refuses to pack its release.
undescribed=$work/undescribed
git clone --quiet "$base" "$undescribed"
cd "$undescribed"
sed -i 's/^project(contapacchetti VERSION [^ ]*/project(contapacchetti VERSION 99.0.0/' CMakeLists.txt
commit -am "99.0.0, with no NEWS entry"
git -c user.name=Test -c user.email=test@example.org tag -a v99.0.0 -m "contapacchetti 99.0.0"
build 2>/dev/null
refuses "a release that NEWS does not describe" "NEWS has no entry for the release 99.0.0"
echo "a release that NEWS does not describe: cpack refuses it"

# A worktree, whose .git is a file, configures again after a commit as a clone
# does, so cpack packs the new commit; a clone reached through a symbolic link
# packs as itself.
worktree=$work/worktree
git -C "$one" worktree add --quiet "$worktree"
cd "$worktree"
build
commit --allow-empty -m "In a worktree"
cmake --build build/default >/dev/null
packs "in a worktree after a commit"
ln -s "$one" "$work/link"
cd "$work/link"
build
packs "through a symbolic link"
echo "a worktree after a commit, and a clone through a symbolic link: cpack packs"

# A plain export, neither clone nor release tarball, is VERSION~unknown in
# its packages as in configuring, also where SOURCE_DATE_EPOCH gives the time;
# dpkg and rpm sort it after the release's snapshots and before the release.
export=$work/export
mkdir "$export"
git -C "$base" archive --prefix=contapacchetti/ HEAD | tar -x -C "$export"
cd "$export/contapacchetti"
build
SOURCE_DATE_EPOCH=1700000000 packs "a plain export"
unknown="$version~unknown"
packedAs "$unknown"
sortsBefore "$preRelease" "$unknown"
sortsBefore "$unknown" "$version"
echo "a plain export: contapacchetti_$unknown, in its man pages too, between the snapshots and the release"

# A tree that git init made, with nothing committed yet, is of unknown commit too.
mkdir "$work/no-commit"
git -C "$base" archive HEAD | tar -x -C "$work/no-commit"
git -C "$work/no-commit" init --quiet
cd "$work/no-commit"
build
SOURCE_DATE_EPOCH=1700000000 packs "a git tree with no commit"
packedAs "$unknown"
echo "a git tree with no commit: contapacchetti_$unknown"

# The tree inside another repository: no tarball, no packages.
outer=$work/outer
mkdir -p "$outer/vendor"
git -C "$base" archive --prefix=contapacchetti/ HEAD | tar -x -C "$outer/vendor"
git -C "$outer" init --quiet
git -C "$outer" add .
(cd "$outer" && commit -m "Vendored")
cd "$outer/vendor/contapacchetti"
cmake --preset default -DBUILD_TESTING=OFF >/dev/null
refuses "a tree inside another repository" "not a git clone of its own"
echo "a tree inside another repository: cpack stops, saying why"
