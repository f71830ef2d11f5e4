# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by the checks, through skip.sh or alone: the one way a check ends
# on what it found wrong.

# fail MESSAGE...: says MESSAGE on standard error and ends the check as failed.
fail() {
    echo "$*" >&2
    exit 1
}
