#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The documents' check fails on each kind of drift, made on a copy of the
# documents and the lists: a package left out of the README's test line or
# of CONTRIBUTING.md's table, a cross compiler left out of its install line,
# an architecture misnamed in its table. The copy unchanged passes.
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
    mkdir -p "$copy/tests" "$copy/packaging" "$copy/.ci"
    cp "$source/README.md" "$source/CONTRIBUTING.md" "$source/CMakePresets.json" "$copy/"
    cp "$source/tests/test-packages.txt" "$copy/tests/"
    cp "$source/packaging/architectures.txt" "$copy/packaging/"
    cp "$source/.ci/cross-presets.cmake" "$copy/.ci/"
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
README.md	/cmake --workflow --preset default/s/ lintian / /	the README names
CONTRIBUTING.md	/^ *| `lintian` |/d	CONTRIBUTING.md names
CONTRIBUTING.md	/apt-get install/s/ g++-s390x-linux-gnu//	CONTRIBUTING.md installs the cross compilers
CONTRIBUTING.md	/^| `cross-arm64` |/s/| arm64 |/| aarch64 |/	no row of CONTRIBUTING.md names cross-arm64
DRIFTS
echo "the documents' check fails on each drift"
