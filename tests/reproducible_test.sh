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

# rpmbuild takes no blank in a path, so neither path has one.
clones=("$work/one/contapacchetti" "$work/second/elsewhere/contapacchetti")
for clone in "${clones[@]}"; do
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
    cmp "${clones[0]}/build/default/$package" "${clones[1]}/build/default/$package" || { echo "$package differs between the two clones" >&2; exit 1; }
done
echo "the .deb and the .rpm are byte-identical from two clones"
