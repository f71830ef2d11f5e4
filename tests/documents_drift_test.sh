#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The documents' check fails on each kind of drift, made on a copy of the
# documents and the lists: the README's test line naming packages itself,
# its Quick start not installing what building needs, the cross compilers'
# or the emulators' package left out of CONTRIBUTING.md's install line, an
# architecture, a compiler or an emulator misnamed in its table, a preset
# missing or naming another triplet, an architecture without its presets.
# The copy unchanged passes.
# Usage: documents_drift_test.sh SOURCE CMAKE
set -euo pipefail
# shellcheck source=tests/lib/fail.sh
. "$(dirname "$0")/lib/fail.sh"
here=$(dirname "$0")
source=$1
cmake=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
copy=$work/copy

# check FILE EDIT: the documents' check on a fresh copy, FILE changed by the sed EDIT
# (none: unchanged); what it said, then its exit status, in $said and $status.
check() {
    rm -rf "$copy"
    mkdir -p "$copy/tests" "$copy/packaging"
    cp "$source/README.md" "$source/CONTRIBUTING.md" "$source/CMakePresets.json" "$copy/"
    cp "$source/tests/test-packages.txt" "$copy/tests/"
    cp "$source/packaging/architectures.txt" "$source/packaging/build-packages.txt" "$copy/packaging/"
    if [ "$1" != none ]; then
        sed -i -e "$2" "$copy/$1"
        ! cmp -s "$source/$1" "$copy/$1" || fail "the edit $2 changes nothing in $1"
    fi
    status=0
    said=$("$here/documents_test.sh" "$copy" "$cmake" 2>&1) || status=$?
}

check none
[ "$status" = 0 ] || fail "the documents' check failed on an unchanged copy: $said"
# file, edit, what the check must say
while IFS=$'\t' read -r file edit saying; do
    check "$file" "$edit"
    if [ "$status" != 1 ] || ! grep -qF "$saying" <<<"$said"; then
        fail "with $file edited by $edit the documents' check ended with $status, not 1 saying \"$saying\": $said"
    fi
done <<'DRIFTS'
README.md	/cmake --workflow --preset default/s/\$([^)]*)/git libgtest-dev/	the README's test command does not install
README.md	/^apt-get install -y g++ cmake make/s/ cmake / /	the README's Quick start does not install cmake
CONTRIBUTING.md	/apt-get install/s/ g++-s390x-linux-gnu//	CONTRIBUTING.md installs for the cross builds
CONTRIBUTING.md	/apt-get install/s/qemu-user-static //	CONTRIBUTING.md installs for the cross builds
CONTRIBUTING.md	/^| `cross-arm64` |/s/| arm64 |/| aarch64 |/	no row of CONTRIBUTING.md's table names cross-arm64
CONTRIBUTING.md	/^| `cross-i386` |/s/g++-i686-linux-gnu/g++-i386-linux-gnu/	no row of CONTRIBUTING.md's table names cross-i386
CONTRIBUTING.md	/^| `cross-armhf` |/s/qemu-arm-static/qemu-armhf-static/	no row of CONTRIBUTING.md's table names cross-armhf
CMakePresets.json	/"name": "cross-riscv64", "inherits": "emulated"/d	CMakePresets.json has no testPresets entry cross-riscv64
CMakePresets.json	s/"CONTAPACCHETTI_TRIPLET": "s390x-linux-gnu"/"CONTAPACCHETTI_TRIPLET": "s390-linux-gnu"/	no configure preset cross-s390x in CMakePresets.json names s390x-linux-gnu
packaging/architectures.txt	$a loongarch64-linux-gnu loongarch64-linux-gnu loong64 loongarch64 qemu-loongarch64-static	no configure preset cross-loong64
packaging/architectures.txt	/^mipsel-linux-gnu /d	CMakePresets.json names a triplet for cross-mipsel
DRIFTS
echo "the documents' check fails on each drift"
