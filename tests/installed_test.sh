#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole end-to-end suite against an installed PROGRAM, as a
# distribution's own test system runs it once the package is installed
# (autopkgtest with Restrictions: needs-root): every case listed must run,
# once, and pass; a skip, or a run of fewer cases, fails. Every case runs,
# with plain output, whatever GoogleTest's variables (GTEST_*) say of
# filters, shards, repeats, colour or output. A testbed where the suite
# cannot run at all (not root, no network namespace, a /dev/net/tun that
# cannot be opened, no tun device in a new network namespace) exits 77, which
# autopkgtest's skippable restriction counts as a skip.
# Usage: installed_test.sh PROGRAM TESTS [EMULATOR...], as root
set -euo pipefail
program=$1
tests=$2
shift 2
[ -x "$program" ] || { echo "no program at $program" >&2; exit 1; }
cannot() { echo "this testbed cannot run the suite: $*" >&2; exit 77; }
[ "$(id -u)" = 0 ] || cannot "it needs root"
[ -c /dev/net/tun ] || cannot "no /dev/net/tun"
# A node with no driver behind it (a container's) exists, but opening it fails (ENODEV).
opened=$( (exec 3<>/dev/net/tun) 2>&1) || cannot "/dev/net/tun cannot be opened: ${opened##*: }"
said=$(unshare --net true 2>&1) || cannot "no network namespace (unshare --net): $said"
if command -v ip >/dev/null; then
    said=$(unshare --net ip tuntap add dev probe0 mode tun 2>&1) ||
        cannot "no tun device can be made in a new network namespace: $said"
fi
# Each GoogleTest variable would change which cases run, how often, or how the output reads.
plain=()
for variable in $(compgen -e); do
    [[ $variable != GTEST_* && $variable != TESTBRIDGE_* ]] || plain+=(-u "$variable")
done
emulator=("$@")
run() { env "${plain[@]}" "${emulator[@]}" "$tests" "$@"; }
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
