#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Packs the .deb and checks it as Debian's archive would: lintian, the files
# shipped and their modes, the documents and the changelog, the maintainer,
# the dependency on libc6 (also as packed without dpkg-shlibdeps), the
# program stripped and hardened, and packing beside other packages, which stay.
# Usage: deb_test.sh BUILD MULTIARCH, MULTIARCH being the target's multiarch
# tuple (x86_64-linux-gnu), whose Debian name dpkg knows.
set -euo pipefail
# shellcheck source=tests/lib/skip.sh
. "$(dirname "$0")/../../tests/lib/skip.sh"
build=$1
multiarch=$2
need dpkg dpkg-deb
need dpkg-dev dpkg-architecture dpkg-shlibdeps
need binutils readelf nm
# shellcheck source=packaging/tests/packages.sh
. "$(dirname "$0")/packages.sh"

pack DEB
deb=$(echo "$out"/contapacchetti_*.deb)
field() { dpkg-deb --field "$deb" "$1"; }
arch=$(field Architecture)
[ "$arch" = "$(dpkg-architecture -t "$multiarch" -qDEB_HOST_ARCH 2>/dev/null)" ] || fail "Architecture $arch for $multiarch"
[ "$(basename "$deb")" = "contapacchetti_${version}_${arch}.deb" ] || fail "package file: $(basename "$deb")"
[ "$(field Package)" = contapacchetti ] || fail "package name: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "version: $(field Version), project: $version"
maintainer=$(cached CONTAPACCHETTI_MAINTAINER)
[ "$(field Maintainer)" = "$maintainer" ] || fail "Maintainer: $(field Maintainer), not $maintainer"
[ -n "$(field Description)" ] || fail "no description"
[ "$(field Section)" = net ] || fail "Section: $(field Section), not net"
files=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
expected=$(printf '%s\n' "$shipped" ./usr/share/doc/contapacchetti/changelog.gz \
    ./usr/share/doc/contapacchetti/copyright | sort)
[ "$files" = "$expected" ] || fail "the .deb holds: $files"
# Modes as policy wants them, whatever the packer's umask.
modes=$(dpkg-deb --contents "$deb" | awk '{print $1, $6}' |
    grep -vxE 'drwxr-xr-x .*/|-rwxr-xr-x \./usr/bin/contapacchetti|-rw-r--r-- \./usr/share/.*[^/]' || true)
[ -z "$modes" ] || fail "the .deb has modes that policy does not want: $modes"

unpacked=$out/deb
dpkg-deb --extract "$deb" "$unpacked"
doc=$unpacked/usr/share/doc/contapacchetti
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' "$doc/copyright" ||
    fail "copyright is not in the machine-readable format"
changelog=$(zcat "$doc/changelog.gz")
head -1 <<<"$changelog" | grep -qF "contapacchetti ($version)" || fail "changelog does not start at $version"
signers=$(sed -n 's/^ -- \(.*\)  [A-Z][a-z][a-z], .*/\1/p' <<<"$changelog" | sort -u)
[ "$signers" = "$maintainer" ] || fail "the changelog is signed by $signers, not $maintainer"
changelogHolds "the Debian changelog" "$changelog" '^contapacchetti \(([^)]+)\) ' "  * " "    "
if runsHere groff-base groff "the packaged man pages formatted"; then
    while read -r page; do
        warnings=$(zcat "$unpacked$page" | groff -man -ww -z 2>&1)
        [ -z "$warnings" ] || fail "$page: $warnings"
    done <<<"$(manPages)"
fi
# Stripped as dh_strip strips: no symbols, no .comment or .note, the build ID kept.
program=$unpacked/usr/bin/contapacchetti
sections=$(readelf -SW "$program")
! grep -qE ' \.(symtab|comment|note) ' <<<"$sections" || fail "the program is not stripped as Debian strips"
grep -qF ' .note.gnu.build-id ' <<<"$sections" || fail "the program lost its build ID"
"$suite/hardening_test.sh" "$program" readelf nm "$(cached CONTAPACCHETTI_UNFORTIFIED)"
# The libc6 it depends on is at least the newest GLIBC_ version it asks for.
glibc=$(newestGlibc "$program")
depends=$(field Depends)
if ! [[ "$depends" =~ ^libc6\ \(\>=\ ([0-9.]+)\)$ ]] || ! dpkg --compare-versions "${BASH_REMATCH[1]}" ge "$glibc"; then
    fail "Depends: $depends, but the program needs GLIBC_$glibc"
fi
# Without dpkg-shlibdeps or file, the dependency comes from the program itself.
mkdir "$out/bare"
pathWithout "$out/bin" dpkg-shlibdeps file
PATH=$out/bin pack DEB "$out/bare"
bare=$(dpkg-deb --field "$out"/bare/contapacchetti_*.deb Depends)
[ "$bare" = "libc6 (>= $glibc)" ] || fail "packed without dpkg-shlibdeps and file, Depends: $bare"
# Packed twice into a folder where other packages lie (an older release's,
# another architecture's): they stay, and the build tree notes the package it
# made, which the README installs.
mkdir "$out/shared"
others=("$out/shared/contapacchetti_0.9_$arch.deb" "$out/shared/contapacchetti_${version}_other.deb")
touch "${others[@]}"
pack DEB "$out/shared"
pack DEB "$out/shared"
for other in "${others[@]}"; do
    [ -e "$other" ] || fail "cpack removed $(basename "$other"), which it did not make"
done
[ "$(cat "$build/package-DEB.txt")" = "$out/shared/$(basename "$deb")" ] ||
    fail "the build tree notes $(cat "$build/package-DEB.txt") as the package it made"
# Where the build cannot fortify (Clang lacks __builtin_va_arg_pack for printf;
# an unoptimised build), lintian says so.
tolerated='^$'
if [ -n "$(cached CONTAPACCHETTI_UNFORTIFIED)" ]; then
    tolerated='^I: contapacchetti: hardening-no-fortify-functions \[usr/bin/contapacchetti\]$'
fi
if runsHere lintian lintian "lintian on the .deb"; then
    status=0
    # In a folder of the check's own: lintian leaves scratch files in TMPDIR.
    mkdir "$out/lintian"
    said=$(TMPDIR=$out/lintian lintian -EvIL +pedantic "$deb" 2>&1) || status=$?
    tags=$(grep -E '^[EWIPXOC]: ' <<<"$said" | grep -vE "$tolerated" || true)
    if [ -n "$tags" ]; then
        policy "lintian -EvIL +pedantic on $(basename "$deb")" "$tags"
    else
        [ "$status" = 0 ] || fail "lintian ended with status $status: $said"
        echo "$(basename "$deb"): lintian -EvIL +pedantic silent"
    fi
fi
echo "$(basename "$deb"): files, modes, documents, stripping and hardening as policy wants, $depends"
finish
