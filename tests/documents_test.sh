#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The documents agree with the lists they name, read by what they say, not
# by their layout (a line may be reflowed, a table's columns padded): the
# README's test command installs tests/test-packages.txt, and each install
# line of its Quick start every package of packaging/build-packages.txt.
# Each line of packaging/architectures.txt with an emulator has its cross
# preset, cross-<Debian name>, of every kind in CMakePresets.json, naming its
# triplet, and there is no other; each architecture has its row in
# CONTRIBUTING.md's table (preset, Debian name, compiler, emulator), and
# CONTRIBUTING.md installs just the cross compilers and qemu-user-static.
# Usage: documents_test.sh SOURCE CMAKE
set -euo pipefail
# shellcheck source=tests/lib/fail.sh
. "$(dirname "$0")/lib/fail.sh"
source=$1
cmake=$2
export LC_ALL=C

# listed FILE: the list's lines that are not comments.
listed() { grep -v '^#' "$1"; }
# installs [FILE]: the packages of each apt-get install in FILE (its lines
# continued with \ joined), a line each, after the line's own text and a tab.
installs() {
    sed -e ':a' -e '/\\$/N; s/\\\n//; ta' "${1:--}" | grep -F 'apt-get install' | while IFS= read -r line; do
        grep -oE 'apt-get install[^&;|)`]*' <<<"$line" | tr -s ' ' '\n' | grep -vE '^(-.*|apt-get|install|)$' |
            sed "s|^|$line\t|"
    done
}
# commands FILE TITLE: the lines of the code blocks of FILE's section "## TITLE".
commands() {
    awk -v t="## $2" '/^## / { inside = $0 == t; next } /^```/ { code = !code; next } inside && code' "$1"
}
# rows FILE: each row of each table in FILE, its cells trimmed, tab-separated.
rows() { sed -n 's/^ *| *//; T; s/ *| *$//; s/ *| */\t/g; p' "$1"; }

# shellcheck disable=SC2016  # the README's command, not the shell's
[ "$(grep -F 'cmake --workflow --preset default' "$source/README.md" | grep -F 'apt-get install')" = \
    'apt-get install -y $(grep -v '"'^#'"' tests/test-packages.txt) && cmake --workflow --preset default' ] ||
    fail "the README's test command does not install the packages of tests/test-packages.txt"
quickLines=$(commands "$source/README.md" 'Quick start' | installs | cut -f1 | sort -u)
[ -n "$quickLines" ] || fail "the README's Quick start installs nothing"
while IFS= read -r line; do
    for package in $(listed "$source/packaging/build-packages.txt"); do
        [[ " ${line#*apt-get install} " == *" $package "* ]] ||
            fail "the README's Quick start does not install $package, which building needs: $line"
    done
done <<<"$quickLines"

presets=$("$cmake" -DSOURCE="$source" -P "$(dirname "$0")/lib/presets.cmake" 2>&1) ||
    fail "CMakePresets.json cannot be read: $presets"
architectures=$(listed "$source/packaging/architectures.txt")
table=$(rows "$source/CONTRIBUTING.md")
compilers=""
crossPresets=""
while read -r triplet _ debian _ emulator; do
    if [ "$emulator" = none ]; then
        preset=default
        compiler=g++
    else
        preset=cross-$debian
        compiler=g++-$triplet
        compilers+="$compiler"$'\n'
        crossPresets+="$preset"$'\n'
        grep -qxF "configurePresets $preset $triplet" <<<"$presets" ||
            fail "no configure preset $preset in CMakePresets.json names $triplet"
        for kind in buildPresets testPresets workflowPresets; do
            grep -qxF "$kind $preset" <<<"$presets" || fail "CMakePresets.json has no $kind entry $preset"
        done
    fi
    [ "$emulator" = none ] || emulator="\`$emulator\`"
    # shellcheck disable=SC2016  # backticks of Markdown
    grep -qF "$(printf '`%s`\t%s\t`%s`\t%s\t' "$preset" "$debian" "$compiler" "$emulator")" <<<"$table" ||
        fail "no row of CONTRIBUTING.md's table names $preset, $debian, $compiler and $emulator"
done <<<"$architectures"
stray=$(awk 'NF == 3 { print $2 }' <<<"$presets" | grep -vxF "${crossPresets%$'\n'}" || true)
[ -z "$stray" ] || fail "CMakePresets.json names a triplet for $stray, which packaging/architectures.txt lacks"
aptCross=$(installs "$source/CONTRIBUTING.md" | awk -F '\t' '$1 ~ /qemu-user-static|g\+\+-/ { print $2 }' | sort -u)
wanted=$(printf '%sqemu-user-static\n' "$compilers" | sort -u)
[ "$aptCross" = "$wanted" ] ||
    fail "$(printf 'CONTRIBUTING.md installs for the cross builds\n%s\npackaging/architectures.txt needs\n%s' "$aptCross" "$wanted")"
echo "the README names the lists, and CONTRIBUTING.md and the presets the $(wc -l <<<"$architectures") architectures"
