#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the .deb for real with dpkg, as CI does: man finds every shipped
# man page in its language and the installed program passes the whole
# end-to-end suite, which fails once that program is broken (exits at once,
# or prints a wrong report), and runs every case, once, with plain output,
# whatever GoogleTest's variables say. On a testbed unfit for the suite (not
# root, root without a capability the rows need, no tun device, a
# /dev/net/tun that no driver answers or that makes no device, no network
# namespace), with or without ip, the suite exits 77; with /tmp mounted
# noexec it still passes. The host is left as it was found: the package
# removed, and no /usr/bin/contapacchetti that no package owns.
# Usage: deb_install_test.sh BUILD TESTS, as root
set -euo pipefail
# shellcheck source=tests/lib/gtest.sh
. "$(dirname "$0")/../../tests/lib/gtest.sh"
build=$1
tests=$2
need dpkg dpkg
need man-db man
# shellcheck source=packaging/tests/packages.sh
. "$(dirname "$0")/packages.sh"
installed=/usr/bin/contapacchetti
if [ -e "$installed" ] || dpkg-query -W contapacchetti >/dev/null 2>&1; then
    skip "contapacchetti is installed here already, which this check would replace and remove"
fi

pack DEB
cleanup() {
    [ ! -e "$out/kept" ] || cp -p "$out/kept" "$installed"
    dpkg -r contapacchetti >/dev/null
    rm -rf "$out" "${reachable:-}" "${outside:-}"
}
quiet dpkg -i "$out"/contapacchetti_*.deb
trap cleanup EXIT
while read -r page; do
    lang=$(language "$page")
    found=$(man -w ${lang:+-L "$lang"} contapacchetti)
    [ "$found" = "$page" ] || fail "man -w ${lang:+-L $lang }contapacchetti: $found, not $page"
done <<<"$(manPages)"
echo "man finds every page: $(manPages | tr '\n' ' ')"

# Every case runs once, in full, whatever GoogleTest's variables say.
env -u GTEST_FILTER "$tests" --gtest_filter='*' --gtest_list_tests --gtest_output="xml:$out/listed.xml" >/dev/null
cases=$(casesIn "$out/listed.xml")
said=$(GTEST_FILTER='*Mix' TESTBRIDGE_TEST_ONLY='*Mix' GTEST_TOTAL_SHARDS=3 GTEST_SHARD_INDEX=1 GTEST_REPEAT=2 GTEST_COLOR=yes GTEST_BRIEF=1 \
    GTEST_FAIL_FAST=1 GTEST_ALSO_RUN_DISABLED_TESTS=1 GTEST_BREAK_ON_FAILURE=1 GTEST_OUTPUT="xml:$out/" \
    "$suite/installed_test.sh" "$installed" "$tests")
[ "$said" = "all $cases cases passed against $installed" ] ||
    fail "under GoogleTest's variables the installed check said \"$said\", not that all $cases cases passed"
echo "$said, whatever GoogleTest's variables say"

# failsWith1 WHAT COMMAND...: the check, run by COMMAND, fails with 1, a failure's status, never a skip's.
failsWith1() {
    local what=$1 status=0
    shift
    "$@" >/dev/null 2>&1 || status=$?
    [ "$status" = 1 ] || fail "installed_test.sh ended with $status, not 1, for $what"
}
# The same check, with the installed program broken or missing, must fail: it tests that program.
cp -p "$installed" "$out/kept"
for broken in 'exit 0' 'echo "Attendo i pacchetti..."; echo "totale pacchetti= 999"'; do
    printf '#!/bin/sh\n%s\n' "$broken" >"$installed"
    failsWith1 "a broken installed program: $broken" "$suite/installed_test.sh" "$installed" "$tests"
done
cp -p "$out/kept" "$installed"
failsWith1 "no program at the path given" "$suite/installed_test.sh" "$out/missing" "$tests"
# A suite that passes fewer cases than it lists fails too.
printf '#!/bin/sh\ncase "$*" in *--gtest_list_tests*) exec "%s" "$@" ;; esac\nexec "%s" "$@" --gtest_filter="*Mix"\n' \
    "$tests" "$tests" >"$out/fewer"
chmod +x "$out/fewer"
failsWith1 "a suite that runs fewer cases than it lists" "$suite/installed_test.sh" "$installed" "$out/fewer"
echo "installed_test.sh fails with 1 on a broken or missing program and on a suite that runs fewer cases"

# unfit HOW SAYING COMMAND...: the check, run by COMMAND on a testbed unfit as
# HOW, exits 77 saying SAYING. It runs from a copy that uid 65534 can reach,
# as the clone may lie in root's home, of mode 0700, and $out is 0700 too.
reachable=$(mktemp -d)
chmod 0755 "$reachable"
cp -r "$suite/installed_test.sh" "$suite/lib" "$reachable/"
unfit() {
    local how=$1 saying=$2 said status=0
    shift 2
    said=$("$@" "$reachable/installed_test.sh" "$installed" "$tests" 2>&1) || status=$?
    if [ "$status" != 77 ] || ! grep -qF "$saying" <<<"$said"; then
        fail "on a testbed with $how the installed check ended with $status, not 77 saying \"$saying\": $said"
    fi
}
# unfit() itself refuses a check that says the reason but fails, and one that skips for another reason.
# shellcheck disable=SC2016  # the inner shell's arguments
for wrong in 'echo "a reason"; exit 1' 'echo "another reason"; exit 77'; do
    ! (unfit "a probe" "a reason" sh -c "$wrong" probe) 2>/dev/null || fail "unfit() took a check that did: $wrong"
done
# shellcheck disable=SC2016  # the inner shell's arguments
over() { unshare -m sh -c 'mount --bind "$1" /dev/net/tun && shift && exec "$@"' over "$@"; }
touch "$out/file"
mknod "$out/driverless" c 10 250  # a minor number that no driver has; tun's own is 10, 200
# The commands on PATH but ip (iproute2), which no list of the test's packages names.
pathWithout "$out/no-ip" ip
noIp=(env PATH="$out/no-ip")
unfit "no root" "it needs root" setpriv --reuid=65534 --regid=65534 --clear-groups
unfit "root without CAP_NET_RAW" "root lacks CAP_NET_RAW" setpriv --bounding-set -net_raw
unfit "root without CAP_NET_ADMIN, and no ip" "root lacks CAP_NET_ADMIN" setpriv --bounding-set -net_admin "${noIp[@]}"
# Each capability that a case needs beyond those, the probe finds and names.
for capability in sys_admin setuid setgid setfcap kill; do
    unfit "root without CAP_${capability^^}" "CAP_${capability^^}" \
        setpriv --bounding-set "-$capability" --inh-caps "-$capability"
done
unfit "no tun node" "no /dev/net/tun" over "$out/file"
unfit "a tun node that no driver answers" "/dev/net/tun cannot be opened: No such device" over "$out/driverless"
unfit "a node that makes no tun, and no ip" "no tun or tap device in the network namespace: TUNSETIFF" \
    over /dev/null "${noIp[@]}"
# GoogleTest's variables reach no run of the suite, the probe's included.
unfit "a node that makes no tun, under GoogleTest's variables" "TUNSETIFF" over /dev/null \
    env GTEST_COLOR=yes GTEST_BRIEF=1 GTEST_TOTAL_SHARDS=2 GTEST_SHARD_INDEX=1
# shellcheck disable=SC2016  # the inner shell's arguments
unfit "no network namespace" "no network namespace" unshare --user --map-root-user \
    sh -c 'echo 0 >/proc/sys/user/max_net_namespaces && exec "$@"' noNamespaces
echo "the installed check exits 77 on every unfit testbed"

# A /tmp that runs nothing, as some testbeds mount it: the suite, run from outside
# it as an installed one is, still passes, its own copies staged elsewhere.
outside=$(mktemp -d -p /var/tmp)
cp "$tests" "$outside/"
# shellcheck disable=SC2016  # the inner shell's arguments
said=$(unshare -m sh -c 'mount --bind /tmp /tmp && mount -o remount,bind,noexec /tmp && exec "$@"' noexecTmp \
    bash "$suite/installed_test.sh" "$installed" "$outside/${tests##*/}" 2>&1) ||
    fail "with /tmp mounted noexec the installed check failed: $said"
echo "with /tmp mounted noexec: ${said##*$'\n'}"
# With /var/tmp and /dev/shm noexec too, nothing can be staged: a skip that says so.
# The suite runs from a place that may run, mounted over a directory in /var/tmp.
mkdir "$outside/exec"
# shellcheck disable=SC2016  # the inner shell's arguments
unfit "/tmp, /var/tmp and /dev/shm mounted noexec" "cannot stage a copy where it may run" unshare -m sh -c '
    for place in /tmp /var/tmp /dev/shm; do mount --bind "$place" "$place" && mount -o remount,bind,noexec "$place"; done
    mount -t tmpfs tmpfs "$1" && cp "$4" "$1/" && exec bash "$2" "$3" "$1/${4##*/}"' noexecTemp "$outside/exec"
rm -rf "$outside"

cleanup
trap - EXIT
[ "$(dpkg-query -W -f='${db:Status-Status}' contapacchetti 2>/dev/null)" != installed ] ||
    fail "the package is still installed"
if [ -e "$installed" ] && ! dpkg -S "$installed" >/dev/null 2>&1; then
    fail "left $installed, which no package owns"
fi
finish
