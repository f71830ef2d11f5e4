#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole end-to-end suite against an installed PROGRAM, as a
# distribution's own test system runs it once the package is installed
# (autopkgtest with Restrictions: needs-root): every case listed must run,
# once, and pass; a skip, or a run of fewer cases, fails. Every case runs,
# with plain output, whatever GoogleTest's variables (GTEST_*) say of
# filters, shards, repeats, colour or output. A testbed where the suite
# cannot run at all (not root, or root without the capabilities the rows
# need, no network namespace, a /dev/net/tun that cannot be opened, no tun
# or tap device in a new network namespace) exits 77, which autopkgtest's
# skippable restriction counts as a skip.
# Usage: installed_test.sh PROGRAM TESTS [EMULATOR...], as root
set -euo pipefail
# For the report's reading and hasCapability alone: a testbed that cannot run
# the suite exits 77 here whatever CONTAPACCHETTI_NO_SKIP says, as autopkgtest wants.
# shellcheck source=tests/lib/gtest.sh
. "$(dirname "$0")/lib/gtest.sh"
program=$1
tests=$2
shift 2
[ -x "$program" ] || { echo "no program at $program" >&2; exit 1; }
cannot() { echo "this testbed cannot run the suite: $*" >&2; exit 77; }
[ "$(id -u)" = 0 ] || cannot "it needs root"
# Root may lack some (setpriv, a container's bounding set).
for capability in 12:CAP_NET_ADMIN 13:CAP_NET_RAW 21:CAP_SYS_ADMIN; do
    hasCapability "${capability%%:*}" || cannot "root lacks ${capability#*:}"
done
[ -c /dev/net/tun ] || cannot "no /dev/net/tun"
# A node with no driver behind it (a container's) exists, but opening it fails (ENODEV).
opened=$( (exec 3<>/dev/net/tun) 2>&1) || cannot "/dev/net/tun cannot be opened: ${opened##*: }"
said=$(unshare --net true 2>&1) || cannot "no network namespace (unshare --net): $said"
# Each GoogleTest variable would change which cases run, how often, or how the output reads.
plain=()
for variable in $(compgen -e); do
    [[ $variable != GTEST_* && $variable != TESTBRIDGE_* ]] || plain+=(-u "$variable")
done
emulator=("$@")
run() { env "${plain[@]}" "${emulator[@]}" "$tests" "$@"; }
# The harness itself is the probe for the rest: what the cases need of the
# testbed (a tun node that makes a device, a place to stage a copy that may
# run, dropping to another user and signalling it, giving a file a
# capability) each of these cases needs, and skips naming where it is missing.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
env "${plain[@]}" -u CONTAPACCHETTI_NO_SKIP CONTAPACCHETTI_BIN="$program" CONTAPACCHETTI_SKIP_NOTES="$work/notes" \
    "${emulator[@]}" "$tests" --gtest_filter='Frames/Report.MatchesTheFrames/Mix:Capability.*' >/dev/null 2>&1 || true
[ ! -s "$work/notes" ] || cannot "$(head -n 1 "$work/notes" | sed 's/^[^:]*: //')"
run --gtest_list_tests --gtest_output="xml:$work/listed.xml" >/dev/null
listed=$(casesIn "$work/listed.xml")
output=$(CONTAPACCHETTI_NO_SKIP=1 CONTAPACCHETTI_BIN=$program run --gtest_output="xml:$work/ran.xml" 2>&1) || {
    echo "$output" >&2
    exit 1
}
passed=$(passedIn "$work/ran.xml")
if [ "$listed" = 0 ] || [ "$passed" -ne "$listed" ] || [ "$(casesIn "$work/ran.xml")" -ne "$listed" ]; then
    echo "$output" >&2
    echo "of $listed cases, $passed ran and passed against $program" >&2
    exit 1
fi
echo "all $listed cases passed against $program"
