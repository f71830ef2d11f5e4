#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installing, under umask 077, into a staging folder (DESTDIR) and into a
# prefix of its own gives the files of shipped_files.txt, the program 0755
# and the rest 0644, in directories everyone may enter, and no file a
# capability; the uninstall then takes back the files and the directories
# the install made, and no other (the prefix's bin, empty beforehand as
# /usr/local/bin is on a fresh Debian, stays). A staged install over a prefix
# that already has the files (a package's) is uninstalled from the stage
# alone, with DESTDIR relative or absolute, or through a symlink and .., as
# the kernel resolves it; a relative prefix is the working directory's. Files
# are taken back where the kernel put them, whatever links moved since. The
# uninstall leaves a file written over an installed one, and one that cannot
# remove a file fails. The uninstall never removes a directory that holds anything
# else, an install never changes the mode of one that was there, and the
# uninstall takes back the last install alone, as far as it went where it
# failed part way. A prefix is never read as a
# pattern, one holding ';' is refused, and files already gone are named. The
# build tree's records stay its owner's. The installed binary passes an end-to-end case.
# Usage: install_test.sh BUILD TESTS [EMULATOR...], the emulator for a cross build's TESTS.
set -euo pipefail
# shellcheck source=tests/lib/skip.sh
. "$(dirname "$0")/lib/skip.sh"
build=$1
tests=$2
shift 2
stage=$(mktemp -d)
prefix=$(mktemp -d)/usr/local
mkdir -p "$prefix/bin"
before=$(find "${prefix%/usr/local}" | sort)
# What the build tree records of its last install is its user's: kept aside, and put back.
kept=$(mktemp -d)
records=(install_manifest.txt install_directories.txt install_places.txt)
for record in "${records[@]}"; do
    [ ! -e "$build/$record" ] || cp -p "$build/$record" "$kept/"
done
restore() {
    for record in "${records[@]}"; do
        rm -f "$build/$record"
        [ ! -e "$kept/$record" ] || cp -p "$kept/$record" "$build/"
    done
    rm -rf "$stage" "${prefix%/usr/local}" "$kept"
}
trap restore EXIT

(
    umask 077
    DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
    cmake --install "$build" --prefix "$prefix" >/dev/null
)
# Modes too: users must be able to run the program and read its pages.
expected=$(sed 's|^\./usr/|./|' "$(dirname "$0")/shipped_files.txt" | sed 's|^\./bin/|755 &|; t; s|^|644 |' | sort -k2)
for root in "$stage/usr" "$prefix"; do
    installed=$(cd "$root" && find . -type f -printf '%m %p\n' | sort -k2)
    if [ "$installed" != "$expected" ]; then
        fail "$(printf 'installed:\n%s\nexpected:\n%s\n' "$installed" "$expected")"
    fi
    closed=$(cd "$root" && find . -type d ! -perm 0755 -printf '%m %p\n')
    [ -z "$closed" ] || fail "$(printf 'directories not 0755:\n%s\n' "$closed")"
done
# Giving the program cap_net_raw is the administrator's step, never the install's.
if runsHere libcap2-bin getcap "that the install gives no file a capability"; then
    capabilities=$(getcap -r "$stage" "$prefix")
    [ -z "$capabilities" ] || fail "$(printf 'the install gave capabilities:\n%s\n' "$capabilities")"
fi
cmake -P "$build/uninstall.cmake" >/dev/null
after=$(find "${prefix%/usr/local}" | sort)
if [ "$after" != "$before" ]; then
    fail "$(printf 'the uninstall did not leave the prefix as it found it:\nbefore:\n%s\nafter:\n%s\n' "$before" "$after")"
fi
# What the records say is the build tree's owner's, even after root's install into it.
foreign=$(for record in "${records[@]}"; do
    [ ! -e "$build/$record" ] || find "$build/$record" ! -user "$(stat -c %u "$build")"
done)
[ -z "$foreign" ] || fail "$(printf 'records not the build tree owner'"'"'s:\n%s\n' "$foreign")"

# A staged install over files of the same names, a package's: the uninstall
# takes back the staged files and leaves the package's; so with a relative DESTDIR.
system=$(mktemp -d)
mkdir -p "$system/bin"
echo "the package's" >"$system/bin/contapacchetti"
for destdir in "$(mktemp -d)" relative-stage; do
    (cd "${prefix%/usr/local}" && DESTDIR=$destdir cmake --install "$build" --prefix "$system" >/dev/null)
    [[ $destdir = /* ]] || destdir=${prefix%/usr/local}/$destdir
    cmake -P "$build/uninstall.cmake" >/dev/null
    left=$(find "$destdir" -type f)
    if [ "$(cat "$system/bin/contapacchetti")" != "the package's" ] || [ -n "$left" ]; then
        fail "$(printf 'a staged uninstall removed the system'"'"'s file or left: %s\n' "$left")"
    fi
    rm -rf "$destdir"
done
rm -rf "$system"

# A DESTDIR through a symlink and .. is where the kernel takes it (link/.. is
# the link's target's parent), and the uninstall takes the files back from
# there; a file of the same name where the text alone would put it stays.
# A file that another wrote over the installed one stays too, and is named.
# inPlace DIR COMMAND...: runs COMMAND in DIR, quietly, for a minute at most.
inPlace() { (cd "$1" && shift && timeout 60 "$@" >/dev/null) || fail "timed out or failed in $1: $*"; }
tree=$(mktemp -d)
mkdir -p "$tree/real/deep" "$tree/work/stage/usr/bin"
ln -s ../real/deep "$tree/work/link"
echo "not the install's" >"$tree/work/stage/usr/bin/contapacchetti"
inPlace "$tree/work" env DESTDIR=link/../stage cmake --install "$build" --prefix /usr
real=$(cd -P "$tree/real/stage" && pwd -P)  # TMPDIR itself may lie behind a symlink
said=$(cmake -P "$build/uninstall.cmake")
left=$(find "$tree/real" -type f)
if [ -n "$left" ] || [ "$(cat "$tree/work/stage/usr/bin/contapacchetti")" != "not the install's" ]; then
    fail "$(printf 'an uninstall through link/.. left %s or removed what no install wrote:\n%s\n' "$left" "$said")"
fi
inPlace "$tree/work" env DESTDIR=link/../stage cmake --install "$build" --prefix /usr
echo "written over" >"$tree/real/stage/usr/bin/contapacchetti"
said=$(cmake -P "$build/uninstall.cmake")
if [ "$(cat "$tree/real/stage/usr/bin/contapacchetti")" != "written over" ] ||
    ! grep -qF "Leaving $real/usr/bin/contapacchetti" <<<"$said"; then
    fail "$(printf 'the uninstall removed a file written over the installed one, or did not say it left it:\n%s\n' "$said")"
fi
# A relative prefix is taken from the working directory, and the uninstall
# from anywhere takes it all back; with a DESTDIR it is refused. Neither hangs.
mkdir "$tree/relative"
inPlace "$tree/relative" cmake --install "$build" --prefix rel
[ -x "$tree/relative/rel/bin/contapacchetti" ] || fail "a relative prefix did not install into $tree/relative/rel"
cmake -P "$build/uninstall.cmake" >/dev/null
[ ! -e "$tree/relative/rel" ] || fail "the uninstall left $tree/relative/rel"
if (cd "$tree/relative" && DESTDIR=stage timeout 60 cmake --install "$build" --prefix rel >/dev/null 2>&1); then
    fail "a relative prefix went into a DESTDIR"
elif [ $? = 124 ]; then
    fail "an install with a relative prefix and a DESTDIR did not end"
fi
rm -rf "$tree"

# Each file and directory is taken back at the place where the kernel put it:
# after a link in the prefix has moved to a copy of the install, the files and
# directories the install made go and the copy stays; where a directory has become a link to another
# holding an identical program, that program and the link stay.
versions=$(mktemp -d)
mkdir "$versions/1.0"
ln -s 1.0 "$versions/current"
cmake --install "$build" --prefix "$versions/current" >/dev/null
cp -a "$versions/1.0" "$versions/1.1"
ln -sfn 1.1 "$versions/current"
cmake -P "$build/uninstall.cmake" >/dev/null
left=$(find "$versions/1.0" -mindepth 1)
copied=$(find "$versions/1.1" -type f | wc -l)
shipped=$(wc -l <"$(dirname "$0")/shipped_files.txt")
if [ -n "$left" ] || [ "$copied" != "$shipped" ]; then
    fail "after its prefix's link moved, the uninstall left $left or took from the copy, which keeps $copied of $shipped files"
fi
rm -rf "$versions"
versions=$(mktemp -d)
cmake --install "$build" --prefix "$versions/usr" >/dev/null
mkdir "$versions/other"
mv "$versions/usr/bin/contapacchetti" "$versions/other/"
rmdir "$versions/usr/bin"
ln -s ../other "$versions/usr/bin"
said=$(cmake -P "$build/uninstall.cmake")
if [ ! -e "$versions/other/contapacchetti" ] || [ ! -L "$versions/usr/bin" ]; then
    fail "$(printf 'the uninstall took a program through a link that no install made:\n%s\n' "$said")"
fi
rm -rf "$versions"

# Packing a .deb between an install and its uninstall changes none of the
# install's records: cpack's own install, of components into its staging
# folder, is not the last install.
if runsHere dpkg dpkg-deb "that packing between an install and its uninstall keeps the install's records"; then
    packed=$(mktemp -d)
    cmake --install "$build" --prefix "$prefix" >/dev/null
    said=$(SOURCE_DATE_EPOCH=1 cpack -G DEB --config "$build/CPackConfig.cmake" -B "$packed" 2>&1) ||
        fail "cpack -G DEB: $said"
    said=$(cmake -P "$build/uninstall.cmake")
    [ ! -e "$prefix/bin/contapacchetti" ] ||
        fail "$(printf 'after cpack, the uninstall left %s:\n%s\n' "$prefix/bin/contapacchetti" "$said")"
    rm -rf "$packed"
fi

# Another program's page and a dotfile in directories the install made keep
# them; a directory that was there keeps its mode; an earlier install into
# another prefix stays when the last one is taken back.
earlier=$(mktemp -d)
later=$(mktemp -d)
mkdir -m 2775 "$later/bin"
cmake --install "$build" --prefix "$earlier" >/dev/null
cmake --install "$build" --prefix "$later" >/dev/null
[ "$(stat -c %a "$later/bin")" = 2775 ] || fail "the install changed bin's mode to $(stat -c %a "$later/bin")"
touch "$later/share/man/it/man8/another.8.gz" "$later/share/man/man8/.keep"
cmake -P "$build/uninstall.cmake" >/dev/null
for other in "$later/share/man/it/man8/another.8.gz" "$later/share/man/man8/.keep" "$earlier/bin/contapacchetti"; do
    [ -e "$other" ] || fail "the uninstall removed $other"
done
[ ! -e "$later/bin/contapacchetti" ] || fail "the uninstall left $later/bin/contapacchetti"
# The directories kept stay noted: once what kept them is gone, a later
# install's uninstall takes them back, though that install found them there.
rm "$later/share/man/it/man8/another.8.gz" "$later/share/man/man8/.keep"
cmake --install "$build" --prefix "$later" >/dev/null
cmake -P "$build/uninstall.cmake" >/dev/null
[ ! -e "$later/share" ] || fail "the uninstall left $later/share, which an earlier install made: $(find "$later/share")"
rm -rf "$earlier" "$later"

# A prefix is a path, never a pattern: one holding [1] keeps the user's own files
# beside the install's; one holding ';', which CMake would split, is refused
# before anything is written. An uninstall whose files are gone says so.
odd=$(mktemp -d)
cmake --install "$build" --prefix "$odd/tools[1]" >/dev/null
echo "mine" >"$odd/tools[1]/bin/mine"
echo "another program's" >"$odd/tools[1]/share/man/man8/another.8.gz"
cmake -P "$build/uninstall.cmake" >/dev/null
for other in "$odd/tools[1]/bin/mine" "$odd/tools[1]/share/man/man8/another.8.gz"; do
    [ -e "$other" ] || fail "the uninstall from a prefix holding [1] removed $other"
done
[ ! -e "$odd/tools[1]/bin/contapacchetti" ] || fail "the uninstall left $odd/tools[1]/bin/contapacchetti"
cmake --install "$build" --prefix "$odd/gone" >/dev/null
rm -r "$odd/gone"
said=$(cmake -P "$build/uninstall.cmake")
grep -qF "Not found, so not removed: $odd/gone/bin/contapacchetti" <<<"$said" ||
    fail "an uninstall whose files were gone did not say so: $said"
if said=$(cd "$odd" && cmake --install "$build" --prefix "$odd/x;y" 2>&1); then
    fail "an install into a prefix holding ';' went ahead: $said"
fi
made=$(cd "$odd" && find . -mindepth 1 ! -path './tools\[1\]*')
[ -z "$made" ] || fail "$(printf 'a refused install into a prefix holding ; made:\n%s\n' "$made")"
rm -rf "$odd"

# A file the uninstall cannot remove (a mount point, even for root) fails it, by name.
mountNamespace=(unshare -m)
[ "$(id -u)" -eq 0 ] || mountNamespace=(unshare -rm)  # as root, a user namespace would hide other users' files
unremovable="that an uninstall that cannot remove a file fails"
if ! "${mountNamespace[@]}" true 2>/dev/null; then
    notRun "$unremovable: needs a mount namespace (${mountNamespace[*]})"
elif runsHere mount mount "$unremovable"; then
    cmake --install "$build" --prefix "$prefix" >/dev/null
    program=$prefix/bin/contapacchetti
    # shellcheck disable=SC2016  # the inner shell's arguments
    if said=$("${mountNamespace[@]}" sh -c 'mount --bind "$1" "$1" && cmake -P "$2"' - "$program" "$build/uninstall.cmake" 2>&1); then
        fail "an uninstall that could not remove $program succeeded: $said"
    fi
    grep -qF "$program" <<<"$said" || fail "the failed uninstall did not name $program: $said"
    cmake -P "$build/uninstall.cmake" >/dev/null
fi
# An install that fails part way (its prefix too small for the last page, or
# for the first file) is taken back as far as its files were whole, and an
# earlier install elsewhere stays.
partial="that an install that fails part way is taken back"
if ! "${mountNamespace[@]}" true 2>/dev/null; then
    notRun "$partial: needs a mount namespace (${mountNamespace[*]})"
elif runsHere mount mount "$partial"; then
    earlier=$(mktemp -d)
    pages() { echo $(((($(stat -c %s "$1") + 4095) / 4096) * 4096)); }
    # failing: the files written whole before the install failed, which must go.
    for failing in "the last page" "the first file"; do
        cmake --install "$build" --prefix "$earlier" >/dev/null
        if [ "$failing" = "the last page" ]; then
            whole=(bin/contapacchetti share/man/man8/contapacchetti.8.gz)
            room=$(($(pages "$earlier/${whole[0]}") + $(pages "$earlier/share/man/man8/contapacchetti.8.gz")))
        else
            whole=()
            room=4096
        fi
        small=$(mktemp -d)
        # shellcheck disable=SC2016  # the inner shell's arguments
        said=$("${mountNamespace[@]}" sh -c 'mount -t tmpfs -o size="$1" tmpfs "$2" || exit 2
            ! cmake --install "$3" --prefix "$2" >/dev/null 2>&1 || exit 3
            cmake -P "$3/uninstall.cmake" >/dev/null || exit 4
            prefix=$2 && shift 3 && for file in "$@"; do [ ! -e "$prefix/$file" ] || echo "$prefix/$file"; done' \
            - "$room" "$small" "$build" "${whole[@]}" 2>&1) ||
            fail "a prefix of $room bytes could not be had, or took the whole install, or its uninstall failed: $said"
        [ -z "$said" ] || fail "$(printf 'the uninstall of an install that failed at %s left:\n%s\n' "$failing" "$said")"
        [ -e "$earlier/bin/contapacchetti" ] ||
            fail "the uninstall of an install that failed at $failing took an earlier one's"
        rm -rf "$small"
    done
    cmake -P "$build/uninstall.cmake" >/dev/null
    rm -rf "$earlier"
fi
runPart "the end-to-end case against the install" "$(dirname "$0")/lib/run_mix_case.sh" "$stage/usr/bin/contapacchetti" \
    "$tests" "$@"
finish
