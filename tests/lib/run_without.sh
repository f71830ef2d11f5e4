#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs CHECK where the COMMANDs are missing from PATH, as on a host without
# their packages, and ends as it ends; what it says then is for the caller.
# Usage: run_without.sh COMMAND... -- CHECK [ARG...]
set -euo pipefail
# shellcheck source=tests/lib/path_without.sh
. "$(dirname "$0")/path_without.sh"
missing=()
while [ "$1" != -- ]; do
    missing+=("$1")
    shift
done
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pathWithout "$work/bin" "${missing[@]}"
PATH="$work/bin" "$@"
