#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The documents name what the lists hold, read by what they say, not by their
# layout (a line may be reflowed, a table's columns padded): the README's
# line that runs the tests, and CONTRIBUTING.md's table whose first column
# names any of them, name just the packages of tests/test-packages.txt; each
# cross preset's triplet is in packaging/architectures.txt, and a row of
# CONTRIBUTING.md's table names the preset, its Debian architecture and its
# compiler; CONTRIBUTING.md installs just the presets' cross compilers.
# Usage: documents_test.sh SOURCE CMAKE
set -euo pipefail
# shellcheck source=tests/lib/fail.sh
. "$(dirname "$0")/lib/fail.sh"
source=$1
cmake=$2
export LC_ALL=C

# installs FILE: the packages of each apt-get install in FILE (its lines
# continued with \ joined), a line each, after the line's own text and a tab.
installs() {
    sed -e ':a' -e '/\\$/N; s/\\\n//; ta' "$1" | grep -F 'apt-get install' | while IFS= read -r line; do
        grep -oE 'apt-get install[^&;|)`]*' <<<"$line" | tr -s ' ' '\n' | grep -vE '^(-.*|apt-get|install|)$' |
            sed "s|^|$line\t|"
    done
}
# rows FILE: each row of each table in FILE: the table's number, then the
# row's cells, trimmed, all tab-separated.
rows() {
    awk '/^ *\|/ { if (!inTable) tables++; inTable = 1; sub(/^ *\| */, ""); sub(/ *\| *$/, "")
                    gsub(/ *\| */, "\t"); print tables "\t" $0; next }
         { inTable = 0 }' "$1"
}
# shellcheck disable=SC2016  # backticks of Markdown, not the shell's
named() { grep -o '`[^`]*`' | tr -d '`' || true; }

listed=$(sort -u "$source/tests/test-packages.txt")
[ -n "$listed" ] || fail "tests/test-packages.txt lists no package"
readmePackages=$(installs "$source/README.md" | grep -F 'cmake --workflow --preset default' | cut -f2 | sort -u)
tables=$(rows "$source/CONTRIBUTING.md" | while IFS=$'\t' read -r table first _; do
    ! named <<<"$first" | grep -qxF "$listed" || echo "$table"
done | sort -u)
tablePackages=$(rows "$source/CONTRIBUTING.md" | awk -F '\t' -v t="$tables" '
    BEGIN { split(t, ts, "\n"); for (i in ts) want[ts[i]] } $1 in want { print $2 }' | named | sort -u)
[ "$readmePackages" = "$listed" ] ||
    fail "$(printf 'tests/test-packages.txt lists\n%s\nthe README names\n%s' "$listed" "$readmePackages")"
[ "$tablePackages" = "$listed" ] ||
    fail "$(printf 'tests/test-packages.txt lists\n%s\nCONTRIBUTING.md names\n%s' "$listed" "$tablePackages")"

presets=$("$cmake" -P "$source/.ci/cross-presets.cmake" 2>&1)
[ -n "$presets" ] || fail "no cross presets found in CMakePresets.json"
compilers=$(while read -r _ triplet; do echo "g++-$triplet"; done <<<"$presets" | sort -u)
aptCompilers=$(installs "$source/CONTRIBUTING.md" | cut -f2 | grep '^g++-' | sort -u || true)
[ "$aptCompilers" = "$compilers" ] ||
    fail "$(printf 'CONTRIBUTING.md installs the cross compilers\n%s\nthe presets need\n%s' "$aptCompilers" "$compilers")"
while read -r preset triplet; do
    debian=$(awk -v t="$triplet" '$1 == t { print $3 }' "$source/packaging/architectures.txt")
    row=$(rows "$source/CONTRIBUTING.md" | awk -F '\t' -v p="\`$preset\`" '$2 == p')
    if [ -z "$debian" ] || ! grep -qxF "$debian" <<<"${row//$'\t'/$'\n'}" ||
        ! grep -qxF "\`g++-$triplet\`" <<<"${row//$'\t'/$'\n'}"; then
        fail "no architecture for $triplet, or no row of CONTRIBUTING.md names $preset, ${debian:-its architecture} and g++-$triplet"
    fi
done <<<"$presets"
echo "the README and CONTRIBUTING.md name the $(wc -l <<<"$listed") test packages and the $(wc -l <<<"$presets") cross presets"
