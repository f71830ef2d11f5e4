#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Two clones of the tree's last commit at two different paths, built and packed
# with the README's commands a few seconds apart, give byte-identical packages.
# Usage: reproducible_test.sh [SOURCE]  (default: the tree this script is in)
set -euo pipefail
source=${1:-$(cd "$(dirname "$0")/.." && pwd)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset SOURCE_DATE_EPOCH

for clone in "$work/one/contapacchetti" "$work/second one/elsewhere/contapacchetti"; do
    git clone --quiet "$source" "$clone"
    (
        cd "$clone"
        cmake --preset default -DBUILD_TESTING=OFF >/dev/null
        cmake --build --preset default >/dev/null
        cd build/default
        cpack -G DEB >/dev/null
        cpack -G RPM >/dev/null
    )
    sleep 1  # so that a time stamp that leaks in differs between the two
done
for package in contapacchetti_1.0.0_amd64.deb contapacchetti-1.0.0-1.x86_64.rpm; do
    first=$(find "$work/one" -name "$package")
    second=$(find "$work/second one" -name "$package")
    cmp "$first" "$second" || { echo "$package differs between the two clones" >&2; exit 1; }
done
echo "the .deb and the .rpm are byte-identical from two clones"
