#!/bin/sh
# The program needs libc.so.6 alone and allocates nothing itself.
set -eu
program=$1
needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
if [ "$needed" != "libc.so.6" ]; then
    echo "needs: $needed" >&2
    exit 1
fi
allocators=$(nm -D --undefined-only "$program" | grep -E ' (malloc|calloc|realloc|free|_Zn[wa]m.*)(@|$)' || true)
if [ -n "$allocators" ]; then
    echo "imports allocators: $allocators" >&2
    exit 1
fi
echo "needs libc.so.6 alone, imports no allocator"
