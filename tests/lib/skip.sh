# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by the test scripts: the one way a check says what it could not
# run. A check that cannot run at all skips with its reason, exit status 77,
# which CTest counts as a skip; one that runs in part notes each part it
# left out, and skips at its end. With CONTAPACCHETTI_NO_SKIP=1 a skip is a
# failure instead.

# shellcheck source=tests/lib/fail.sh
. "$(dirname "${BASH_SOURCE[0]}")/fail.sh"

# The checks read what tools say, which tools translate: they say it in the C locale.
export LC_ALL=C

# skip REASON: ends the script as a skip, or as a failure where skips fail.
skip() {
    if [ "${CONTAPACCHETTI_NO_SKIP:-}" = 1 ]; then
        echo "CONTAPACCHETTI_NO_SKIP=1, so this must run: $*" >&2
        exit 1
    fi
    echo "skipped: $*"
    # Under CTest, for the summary after the tests.
    if [ -n "${CONTAPACCHETTI_SKIP_NOTES:-}" ]; then
        echo "${CONTAPACCHETTI_TEST:-$0}: $*" >>"$CONTAPACCHETTI_SKIP_NOTES"
    fi
    exit 77
}

# lacking PACKAGE COMMAND...: prints what is missing, "COMMAND (PACKAGE)", or nothing.
lacking() {
    lackingPackage=$1
    shift
    for lackingCommand in "$@"; do
        command -v "$lackingCommand" >/dev/null 2>&1 || { echo "$lackingCommand ($lackingPackage)"; return; }
    done
}

# need PACKAGE COMMAND...: skips unless every COMMAND is here.
need() {
    needMissing=$(lacking "$@")
    [ -z "$needMissing" ] || skip "needs $needMissing"
}

# hasCapability NUMBER: true when the check's effective set holds capability
# NUMBER (linux/capability.h): root indeed, not fakeroot's uid 0, which has none.
hasCapability() {
    local effective
    effective=$(sed -n 's/^CapEff:[[:space:]]*//p' "/proc/$$/status")
    (((16#${effective:-0} >> $1) & 1))
}

# notRun PART: notes that PART of the check did not run.
notRun() {
    notRunParts="${notRunParts:+$notRunParts; }$*"
}

# runsHere PACKAGE COMMAND... PART: true when every COMMAND is here, so that
# PART of the check can run; else notes PART as not run, and is false.
runsHere() {
    runsHereMissing=$(lacking "$1" "${@:2:$#-2}")
    [ -z "$runsHereMissing" ] || { notRun "${*: -1}: needs $runsHereMissing"; return 1; }
}

# runPart PART COMMAND...: runs COMMAND, a check of PART, and shows what it said;
# where it skips, notes PART as not run, with its reason; where it fails, fails.
runPart() {
    local part=$1 said status=0
    shift
    said=$(env -u CONTAPACCHETTI_SKIP_NOTES -u CONTAPACCHETTI_NO_SKIP "$@" 2>&1) || status=$?
    case $status in
        0) echo "$said" ;;
        77) notRun "$part: $(sed -n 's/^skipped: //p' <<<"$said" | tail -1)" ;;
        *) fail "$said" ;;
    esac
}

# finish: ends a check that ran in part as a skip that names what did not run.
finish() {
    [ -z "${notRunParts:-}" ] || skip "not run here: $notRunParts"
}
