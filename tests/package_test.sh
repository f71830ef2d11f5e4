#!/usr/bin/env bash
# Builds the Debian package and checks that it holds shipped_files.txt. With --install, also
# installs it, finds both man pages and runs the installed program, then
# removes it again.
set -euo pipefail
build=$1
tests=$2
install=${3:-}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >/dev/null
deb=$(echo "$out"/contapacchetti_*_amd64.deb)
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")

field() { dpkg-deb --field "$deb" "$1"; }
fail() { echo "$*" >&2; exit 1; }
[ "$(field Package)" = contapacchetti ] || fail "package name: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "version: $(field Version), project: $version"
[[ "$(field Depends)" =~ ^libc6\ \(\>=\ [0-9.]+\)$ ]] || fail "depends: $(field Depends)"
[ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ] || fail "no maintainer or description"
files=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
expected=$(cat "$(dirname "$0")/shipped_files.txt")
[ "$files" = "$expected" ] || fail "package holds: $files"
echo "package $(basename "$deb"): $(field Depends), three files under /usr"

[ "$install" = --install ] || exit 0
dpkg -i "$deb" >/dev/null
trap 'dpkg -r contapacchetti >/dev/null; rm -rf "$out"' EXIT
[ "$(man -w contapacchetti)" = /usr/share/man/man8/contapacchetti.8 ] || fail "man -w: $(man -w contapacchetti)"
[ "$(man -w -L it contapacchetti)" = /usr/share/man/it/man8/contapacchetti.8 ] || fail "man -w -L it: $(man -w -L it contapacchetti)"
"$(dirname "$0")/mix_case.sh" /usr/bin/contapacchetti "$tests"
