#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the .deb (and, for the build machine's own CPU, the .rpm) and checks
# them as an archive would: lintian and rpmlint, the files shipped, the
# documents, the dependencies; the .rpm is installed into a scratch root and
# its program passes an end-to-end case.
# With --install, the .deb is also installed for real with dpkg: man finds
# both pages and the installed program passes that case; it is removed after.
# Usage: package_test.sh BUILD TESTS [--install]
set -euo pipefail
build=$1
tests=$2
install=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

fail() { echo "$*" >&2; exit 1; }
# Runs a command and shows what it said only when it fails.
quiet() {
    local said
    said=$("$@" 2>&1) || { echo "$said" >&2; return 1; }
}
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
shipped=$(cat "$here/shipped_files.txt")

quiet cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out"
deb=$(echo "$out"/contapacchetti_*.deb)
field() { dpkg-deb --field "$deb" "$1"; }
arch=$(field Architecture)
[ "$(basename "$deb")" = "contapacchetti_${version}_${arch}.deb" ] || fail "package file: $(basename "$deb")"
[ "$(field Package)" = contapacchetti ] || fail "package name: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "version: $(field Version), project: $version"
[[ "$(field Depends)" =~ ^libc6\ \(\>=\ [0-9.]+\)$ ]] || fail "depends: $(field Depends)"
[ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ] || fail "no maintainer or description"
files=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
expected=$(printf '%s\n' "$shipped" ./usr/share/doc/contapacchetti/changelog.gz \
    ./usr/share/doc/contapacchetti/copyright | sort)
[ "$files" = "$expected" ] || fail "the .deb holds: $files"

unpacked=$out/deb
dpkg-deb --extract "$deb" "$unpacked"
doc=$unpacked/usr/share/doc/contapacchetti
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' "$doc/copyright" ||
    fail "copyright is not in the machine-readable format"
zcat "$doc/changelog.gz" | head -1 | grep -qF "contapacchetti ($version)" || fail "changelog does not start at $version"
for page in "$unpacked"/usr/share/man/man8/contapacchetti.8.gz "$unpacked"/usr/share/man/it/man8/contapacchetti.8.gz; do
    warnings=$(zcat "$page" | groff -man -ww -z 2>&1)
    [ -z "$warnings" ] || fail "$page: $warnings"
done
quiet lintian --fail-on error,warning "$deb" || fail "lintian refuses $(basename "$deb")"
echo "$(basename "$deb"): lintian clean, $(field Depends)"

if [ "$arch" = "$(dpkg --print-architecture)" ]; then
    quiet cpack -G RPM --config "$build/CPackConfig.cmake" -B "$out"
    rpm=$(echo "$out"/contapacchetti-*.rpm)
    [ "$(basename "$rpm")" = "contapacchetti-${version}-1.$(uname -m).rpm" ] || fail "package file: $(basename "$rpm")"
    errors=$(rpmlint "$rpm" 2>&1 | grep ' E: ' | grep -v ' E: no-signature$' || true)
    [ -z "$errors" ] || fail "rpmlint: $errors"
    [ "$(rpm -qp --qf '%{LICENSE}' "$rpm")" = MIT ] || fail "rpm licence: $(rpm -qp --qf '%{LICENSE}' "$rpm")"
    [ "$(rpm -qpl "$rpm" | sed 's|^|.|' | sort)" = "$shipped" ] || fail "the .rpm holds: $(rpm -qpl "$rpm")"
    foreign=$(rpm -qpR "$rpm" | grep -vE '^(libc\.so\.6|rtld\(GNU_HASH\)|rpmlib\()' || true)
    [ -z "$foreign" ] || fail "the .rpm requires more than libc: $foreign"
    quiet rpm -i --root "$out/root" --nodeps --noscripts "$rpm"
    echo "$(basename "$rpm"): rpmlint accepts it but for the signature; installs into a scratch root"
    "$here/mix_case.sh" "$out/root/usr/bin/contapacchetti" "$tests"
fi

[ "$install" = --install ] || exit 0
quiet dpkg -i "$deb"
trap 'dpkg -r contapacchetti >/dev/null; rm -rf "$out"' EXIT
[ "$(man -w contapacchetti)" = /usr/share/man/man8/contapacchetti.8.gz ] || fail "man -w: $(man -w contapacchetti)"
[ "$(man -w -L it contapacchetti)" = /usr/share/man/it/man8/contapacchetti.8.gz ] ||
    fail "man -w -L it: $(man -w -L it contapacchetti)"
"$here/mix_case.sh" /usr/bin/contapacchetti "$tests"
