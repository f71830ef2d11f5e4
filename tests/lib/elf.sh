# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# shellcheck disable=SC2034  # what is read here is for the script that sources it
# Sourced, after skip.sh, by the checks that read a program with binutils:
# takes PROGRAM [READELF NM] from the script's arguments ("$@"), the tools for
# the program's target, and skips where they are missing.
program=$1
readelf=${2:-readelf}
nm=${3:-nm}
need binutils "$readelf" "$nm"

# toolSays TOOL ARGS...: what TOOL says of the program, or the end of the check:
# what a tool that fails did not read is not known.
toolSays() {
    "$@" "$program" || { echo "$1 failed on $program" >&2; exit 1; }
}
