#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times contapacchetti (A) against tcpdump -c 1000 (B) on the same flood of
# frames, in a network namespace of its own. Run as root:
#   bench/bench.sh [--quick] [--pairs N]
# --quick runs 3 pairs, to check that the benchmark still works; --pairs N after it
# runs N.
# shellcheck disable=SC2016  # the figures' expressions ('$2 - $1') are awk's, not the shell's
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/default}
pairs=50
idlePairs=30
floodLimit=600  # seconds; the flood stops by itself after this at the latest

arguments=("$@")
while [ $# -gt 0 ]; do
    case $1 in
        --quick) pairs=3 idlePairs=3 floodLimit=60 ;;
        --pairs) pairs=$2 idlePairs=$2; shift ;;
        *) echo "usage: $0 [--quick] [--pairs N]" >&2; exit 2 ;;
    esac
    shift
done

if [ "$(id -u)" -ne 0 ]; then
    echo "bench.sh: run as root (it makes a network namespace and a tap device)" >&2
    exit 1
fi
# Each tool it runs, with the package that has it; a missing one would leave it waiting for ever.
for tool in tcpdump:tcpdump strace:strace ip:iproute2 unshare:util-linux taskset:util-linux lscpu:util-linux sysctl:procps \
    readelf:binutils ldd:libc-bin awk:mawk; do
    command -v "${tool%%:*}" >/dev/null ||
        { echo "bench.sh: needs ${tool%%:*} (apt-get install ${tool#*:})" >&2; exit 1; }
done
if [ ! -x "$build/contapacchetti" ] || [ ! -x "$build/bench/bench-flood" ] || [ ! -x "$build/bench/bench-timed" ]; then
    (cd "$root" && cmake --preset default >/dev/null && cmake --build --preset default >/dev/null)
fi

# Everything below runs in a fresh network namespace that ends with the script.
if [ "${BENCH_IN_NAMESPACE:-}" != 1 ]; then
    BENCH_IN_NAMESPACE=1 exec unshare --net -- "$0" "${arguments[@]}"
fi
sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1

program=$build/contapacchetti
timed=$build/bench/bench-timed
work=$(mktemp -d)
floods=()
cleanup() {
    [ ${#floods[@]} -eq 0 ] || kill "${floods[@]}" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# CPUs: the senders on the first ones, then, where there are enough, the
# timer and the tool each on a CPU of its own, so that the timer sees each
# line as soon as it is written.
cpus=$(nproc)
senders=$((cpus > 2 ? 2 : 1))
pin=()
timerPin=()
if ((cpus >= senders + 2)); then
    pin=(--cpu $((senders + 1)))
    timerPin=(taskset -c "$senders")
fi

# Each run prints "ready report exit cpu maxrss drops": drops as the tool's own
# line names the kernel's count (0 where it wrote none).
dropsIn() {
    local n
    n=$(sed -n "$1" "$work/output")
    echo "${n:-0}"
}
runA() {
    local figures
    figures=$("${timerPin[@]}" "$timed" "${pin[@]}" --output "$work/output" "$@" \
        "Attendo i pacchetti..." "altri pacchetti:" -- "$program")
    echo "$figures $(dropsIn 's/^Trame scartate dal kernel durante la cattura: \([0-9]*\)$/\1/p')"
}
runB() {
    local figures
    figures=$("${timerPin[@]}" "$timed" "${pin[@]}" --output "$work/output" "$@" \
        "listening on" "dropped by kernel" -- tcpdump -c 1000 -i any -n -w /dev/null)
    echo "$figures $(dropsIn 's/^\([0-9]*\) packets\{0,1\} dropped by kernel$/\1/p')"
}
# A with standard error on a pseudo-terminal, where it shows its count.
runAOnTerminal() { runA --stderr-pty; }

# Alternates two runners, the second first in every other pair; each run
# appends its figures to $work/NAME.a or NAME.b.
alternate() {
    local name=$1 count=$2 a=$3 b=$4 i
    shift 4
    for ((i = 0; i < count; i++)); do
        if ((i % 2 == 0)); then
            "$a" "$@" >>"$work/$name.a"; "$b" "$@" >>"$work/$name.b"
        else
            "$b" "$@" >>"$work/$name.b"; "$a" "$@" >>"$work/$name.a"
        fi
    done
}
pairsOf() {
    local name=$1 count=$2
    shift 2
    alternate "$name" "$count" runA runB "$@"
}

# Idle: nothing in the namespace sends anything yet.
pairsOf idle "$idlePairs" --stop-at-ready

# startFlood CPU TAP [RATE]: bench-flood on CPU, into a tap TAP of its own,
# once its link is up; within 10 seconds, or the flood's sender has failed.
startFlood() {
    local tries
    taskset -c "$1" "$build/bench/bench-flood" "$2" "$floodLimit" "${@:3}" &
    floods+=($!)
    for ((tries = 0; tries < 1000; tries++)); do
        ! ip link show "$2" 2>/dev/null | grep -q ',UP' || return 0
        sleep 0.01
    done
    echo "bench.sh: the flood's link $2 did not come up within 10 s" >&2
    exit 1
}
# The flood: one pinned sender for each of up to two CPUs, leaving one free.
for ((s = 0; s < senders; s++)); do
    startFlood "$s" "bench$s"
done
sleep 0.2
pairsOf flood "$pairs"
# A on a terminal against A on a pipe, in the same flood.
alternate terminal "$pairs" runAOnTerminal runA

# Steady rates, frames written one at a time and evenly spaced into a tap of
# their own: A on a terminal against A on a pipe, then each once under strace
# for its system calls.
kill "${floods[@]}" 2>/dev/null || true
wait "${floods[@]}" 2>/dev/null || true
floods=()
rates=(300 2000)
# The system calls of one run of A, given bench-timed's options.
systemCalls() {
    "$timed" "$@" "Attendo i pacchetti..." "altri pacchetti:" -- strace -f -c -o "$work/strace" "$program" >/dev/null
    awk '$NF == "total" { print $4 }' "$work/strace"
}
for rate in "${rates[@]}"; do
    startFlood 0 "pace$rate" "$rate"
    alternate "rate$rate" "$pairs" runAOnTerminal runA
    echo "$(systemCalls --stderr-pty) $(systemCalls)" >"$work/calls$rate"
    kill "${floods[@]}"
    wait "${floods[@]}" 2>/dev/null || true
    floods=()
    ip link del "pace$rate" 2>/dev/null || true
done

# Median (first quartile to third) of an awk expression over a file's lines.
quantiles() {
    awk "{ print $2 }" "$1" | sort -n | awk -v scale="$3" '
        { v[NR] = $1 / scale }
        END {
            m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            printf "%.3f %.3f %.3f\n", m, v[int((NR - 1) * 0.25) + 1], v[int((NR - 1) * 0.75) + 1]
        }'
}
row() {
    local label=$1 file=$2 expr=$3 scale=$4 unit=$5 goal=$6 a b
    read -r am a1 a3 < <(quantiles "$work/$file.a" "$expr" "$scale")
    read -r bm b1 b3 < <(quantiles "$work/$file.b" "$expr" "$scale")
    a=$(printf '%.2f %s (%.2f-%.2f)' "$am" "$unit" "$a1" "$a3")
    b=$(printf '%.2f %s (%.2f-%.2f)' "$bm" "$unit" "$b1" "$b3")
    printf '| %-30s | %-26s | %-26s | %6s | %-6s |\n' "$label" "$a" "$b" \
        "$(awk -v a="$am" -v b="$bm" 'BEGIN { if (b > 0) printf "%.3f", a / b; else print "-" }')" "$goal"
}

echo "contapacchetti (A) against tcpdump -c 1000 -i any -n -w /dev/null (B)"
echo "$pairs pairs under a flood from $senders pinned sender(s), $idlePairs idle pairs; $cpus CPUs, $(uname -r)"
lscpu | sed -n 's/^Model name: *//p' | head -1
echo
echo "Medians (first to third quartile); ratio A/B of the medians."
echo
printf '| %-30s | %-26s | %-26s | %6s | %-6s |\n' figure A B "A/B" goal
printf '|%s|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..32})" "$(printf -- '-%.0s' {1..28})" \
    "$(printf -- '-%.0s' {1..28})" "$(printf -- '-%.0s' {1..8})" "$(printf -- '-%.0s' {1..8})"
row "idle: start -> ready" idle '$1' 1000 ms "<= 0.1"
row "flood: start -> ready" flood '$1' 1000 ms ""
row "flood: ready -> report" flood '$2 - $1' 1000 ms ""
row "flood: report -> exit" flood '$3 - $2' 1000 ms ""
row "flood: start -> report" flood '$2' 1000 ms "<= 0.2"
row "flood: start -> exit" flood '$3' 1000 ms ""
row "flood: user+sys CPU" flood '$4' 1000 ms "<= 0.6"
row "flood: peak memory (max RSS)" flood '$5' 1024 MiB "<= 0.25"
row "flood: frames dropped" flood '$6' 1 "" ""
echo
echo "contapacchetti with standard error on a pseudo-terminal (A) against on a pipe (B), same flood:"
echo
row "flood: user+sys CPU" terminal '$4' 1000 ms "<= 1.05"
echo
echo "The same at steady rates, frames one at a time and evenly spaced:"
echo
for rate in "${rates[@]}"; do
    goal="<= 1.05"
    [ "$rate" -ge 2000 ] || goal="<= 1.10"
    row "$rate/s: user+sys CPU" "rate$rate" '$4' 1000 ms "$goal"
done
echo
for rate in "${rates[@]}"; do
    read -r onTerminal onPipe <"$work/calls$rate"
    echo "$rate/s: $onTerminal system calls on a terminal, $onPipe on a pipe, for 1000 frames (goal: <= 1300)"
done
echo
echo "report -> exit is mostly the kernel's grace period on closing a packet socket, paid by both."
echo
tcpdumpPath=$(command -v tcpdump)
for binary in "$program" "$tcpdumpPath"; do
    printf '%s: %s bytes; needs %s; loads %s shared objects\n' "$(basename "$binary")" "$(stat -c %s "$binary")" \
        "$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | paste -sd ' ')" \
        "$(ldd "$binary" | grep -c '=>\|ld-linux')"
done
