#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The skip library's own promises, which a run where nothing may skip
# (CONTAPACCHETTI_NO_SKIP=1) never tests: a check whose part skips ends as a
# skip naming that part and its reason, never as a pass; a part that fails
# fails the check; a part that passes is shown, and the check passes.
# Usage: skip_test.sh
set -euo pipefail
here=$(dirname "$0")
# shellcheck source=tests/lib/fail.sh
. "$here/lib/fail.sh"

# checkWithPart STATUS: a check that runs one part ending with STATUS, then
# finishes, where skips are skips; what it said, then its status, in $said and $status.
checkWithPart() {
    status=0
    # shellcheck disable=SC2016  # the inner shell's arguments
    said=$(env -u CONTAPACCHETTI_NO_SKIP -u CONTAPACCHETTI_SKIP_NOTES bash -c '
        . "$1"
        runPart "the part" sh -c "case \$0 in 0) echo the part ran ;; 77) echo skipped: its reason ;; *) echo the part failed ;; esac; exit \$0" "$2"
        finish
        echo "the check passed"' check "$here/lib/skip.sh" "$1" 2>&1) || status=$?
}

# part status, the check's status, what it must say
while read -r part expected saying; do
    checkWithPart "$part"
    if [ "$status" != "$expected" ] || ! grep -qF "$saying" <<<"$said"; then
        fail "a check whose part ended with $part ended with $status, not $expected saying \"$saying\": $said"
    fi
done <<'PARTS'
0 0 the part ran
77 77 not run here: the part: its reason
1 1 the part failed
PARTS
echo "a skipped part makes a skip, a failed one a failure, a passed one a pass"
