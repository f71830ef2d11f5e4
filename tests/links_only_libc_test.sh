#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The program needs libc.so.6 alone and allocates nothing itself. Its own
# dynamic loader may be named too: on several targets (arm64, armel, armhf,
# mips64el, mipsel, riscv64) the program takes the stack protector's canary
# or other symbols from it, and every dynamic program runs under it anyway.
# Usage: links_only_libc_test.sh PROGRAM [READELF NM], the tools for its target.
set -euo pipefail
# shellcheck source=tests/lib/skip.sh
. "$(dirname "$0")/lib/skip.sh"
# shellcheck source=tests/lib/elf.sh
. "$(dirname "$0")/lib/elf.sh"
headers=$(toolSays "$readelf" -lW)
dynamic=$(toolSays "$readelf" -dW)
imports=$(toolSays "$nm" -D --undefined-only)
loader=$(sed -n 's|.*Requesting program interpreter: .*/\([^/]*\)\]$|\1|p' <<<"$headers")
needed=$(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dynamic" | grep -vxF "$loader" || true)
if [ "$needed" != "libc.so.6" ]; then
    echo "needs: $needed" >&2
    exit 1
fi
allocators=$(grep -E ' (malloc|calloc|realloc|free|_Zn[wa]m.*)(@|$)' <<<"$imports" || true)
if [ -n "$allocators" ]; then
    echo "imports allocators: $allocators" >&2
    exit 1
fi
echo "needs libc.so.6 alone, imports no allocator"
