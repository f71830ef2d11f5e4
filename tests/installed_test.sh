#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole end-to-end suite against an installed PROGRAM, as a
# distribution's own test system runs it once the package is installed
# (autopkgtest with Restrictions: needs-root): every case listed must run
# and pass; a skip, or a run of fewer cases, fails. Every case runs, whatever
# the environment says of filters and shards. A testbed where the suite
# cannot run at all (not root, no network namespace, no /dev/net/tun) exits
# 77, which autopkgtest's skippable restriction counts as a skip.
# Usage: installed_test.sh PROGRAM TESTS [EMULATOR...], as root
set -euo pipefail
program=$1
tests=$2
shift 2
[ -x "$program" ] || { echo "no program at $program" >&2; exit 1; }
cannot() { echo "this testbed cannot run the suite: $*" >&2; exit 77; }
[ "$(id -u)" = 0 ] || cannot "it needs root"
[ -c /dev/net/tun ] || cannot "no /dev/net/tun"
unshare --net true 2>/dev/null || cannot "no network namespace (unshare --net)"
emulator=("$@")
run() { env -u GTEST_FILTER -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX "${emulator[@]}" "$tests" --gtest_filter='*' "$@"; }
listed=$(run --gtest_list_tests | grep -c '^  ')
output=$(CONTAPACCHETTI_NO_SKIP=1 CONTAPACCHETTI_BIN=$program run 2>&1) || {
    echo "$output" >&2
    exit 1
}
passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\.$/\1/p' <<<"$output")
if [ "${passed:-0}" -ne "$listed" ] || grep -q '^\[  SKIPPED \]' <<<"$output"; then
    echo "$output" >&2
    echo "of $listed cases, ${passed:-none} ran and passed against $program" >&2
    exit 1
fi
echo "all $listed cases passed against $program"
