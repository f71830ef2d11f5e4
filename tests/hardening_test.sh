#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The program carries the hardening that configuring reports: PIE, full RELRO
# (a RELRO segment and BIND_NOW), the stack protector (it imports
# __stack_chk_fail) and fortified calls (it imports __*_chk), save where
# UNFORTIFIED says why its build cannot have them (configuring's
# CONTAPACCHETTI_UNFORTIFIED: not optimised, not asked for, Clang); the
# check then says so.
# Usage: hardening_test.sh PROGRAM [READELF NM [UNFORTIFIED]], the tools for its target.
set -euo pipefail
# shellcheck source=tests/lib/skip.sh
. "$(dirname "$0")/lib/skip.sh"
# shellcheck source=tests/lib/elf.sh
. "$(dirname "$0")/lib/elf.sh"
unfortified=${4:-}
header=$(toolSays "$readelf" -hW)
segments=$(toolSays "$readelf" -lW)
dynamic=$(toolSays "$readelf" -dW)
imports=$(toolSays "$nm" -D --undefined-only)
lacks=()
grep -qE 'Type: +DYN ' <<<"$header" && grep -qE '\(FLAGS_1\) .*\bPIE\b' <<<"$dynamic" || lacks+=(PIE)
grep -qE '^ +GNU_RELRO ' <<<"$segments" || lacks+=(RELRO)
grep -qE '\(FLAGS\) .*\bBIND_NOW\b|\(FLAGS_1\) .*\bNOW\b' <<<"$dynamic" || lacks+=(BIND_NOW)
# The stack protector's canary check (__stack_chk_fail).
grep -qE ' U __stack_chk_fail(@|$)' <<<"$imports" || lacks+=(StackProtector)
if [ -z "$unfortified" ]; then
    # Fortified calls (__*_chk).
    grep -qE ' U __[a-z]+_chk(@|$)' <<<"$imports" || lacks+=(Fortify)
fi
if [ ${#lacks[@]} -gt 0 ]; then
    echo "$program lacks: $(printf '%s; ' "${lacks[@]}")" >&2
    exit 1
fi
if [ -z "$unfortified" ]; then
    echo "$program: PIE, full RELRO, stack protector, fortified calls"
else
    echo "$program: PIE, full RELRO, stack protector; fortified calls not required: $unfortified"
fi
