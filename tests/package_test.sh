#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the .deb (and, for the build machine's own CPU, the .rpm) and checks
# them as an archive would: lintian and rpmlint, the files shipped and their
# modes, the documents and changelogs, who is named, the dependencies, the
# stripped and hardened program; as root, the .rpm is installed into a
# scratch root and its program passes an end-to-end case.
# With --install, the .deb is also installed for real with dpkg: man finds
# both pages and the installed program passes that case; it is removed after.
# A check whose tool is missing does not run, and the test then skips, naming it.
# Usage: package_test.sh BUILD TESTS MULTIARCH [--install], MULTIARCH being the
# target's multiarch tuple (x86_64-linux-gnu), whose Debian name dpkg knows.
set -euo pipefail
# shellcheck source=tests/skip.sh
. "$(dirname "$0")/skip.sh"
build=$1
tests=$2
multiarch=$3
install=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

fail() { echo "$*" >&2; exit 1; }
notRun=()
# unless PACKAGE COMMAND... CHECK: true when every COMMAND is here, else notes CHECK as not run.
unless() {
    local missing
    missing=$(lacking "$1" "${@:2:$#-2}")
    [ -z "$missing" ] || { notRun+=("${*: -1}: needs $missing"); return 1; }
}
need dpkg dpkg-deb
need dpkg-dev dpkg-architecture dpkg-shlibdeps
need binutils readelf nm
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
source=$(cached CMAKE_HOME_DIRECTORY)
# A clone's packages take their time stamps from its last commit, which only git reads,
# and only in a clone that git trusts.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && [ ! -f "$source/release-version" ]; then
    need git git
    said=$(git -C "$source" rev-parse --show-toplevel 2>&1) || skip "git cannot read $source for the release time: $said"
fi
# Policy tags fail where every check must run (CI, which runs the lintian and rpmlint
# the project is checked against); elsewhere, as from a newer tool, they are shown
# and the check counts as not run.
policy() {
    [ "${CONTAPACCHETTI_NO_SKIP:-}" != 1 ] || fail "$1: $2"
    echo "$1: $2" >&2
    notRun+=("$1 found tags, shown above")
}
# Runs a command and shows what it said only when it fails.
quiet() {
    local said
    said=$("$@" 2>&1) || { echo "$said" >&2; return 1; }
}
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
shipped=$(cat "$here/shipped_files.txt")

quiet cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out"
deb=$(echo "$out"/contapacchetti_*.deb)
field() { dpkg-deb --field "$deb" "$1"; }
arch=$(field Architecture)
[ "$arch" = "$(dpkg-architecture -t "$multiarch" -qDEB_HOST_ARCH 2>/dev/null)" ] || fail "Architecture $arch for $multiarch"
[ "$(basename "$deb")" = "contapacchetti_${version}_${arch}.deb" ] || fail "package file: $(basename "$deb")"
[ "$(field Package)" = contapacchetti ] || fail "package name: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "version: $(field Version), project: $version"
maintainer=$(cached CONTAPACCHETTI_MAINTAINER)
packager=$(cached CONTAPACCHETTI_PACKAGER)
[ "$(field Maintainer)" = "$maintainer" ] || fail "Maintainer: $(field Maintainer), not $maintainer"
[ -n "$(field Description)" ] || fail "no description"
files=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
expected=$(printf '%s\n' "$shipped" ./usr/share/doc/contapacchetti/changelog.gz \
    ./usr/share/doc/contapacchetti/copyright | sort)
[ "$files" = "$expected" ] || fail "the .deb holds: $files"
# Modes as policy wants them, whatever the packer's umask.
modes=$(dpkg-deb --contents "$deb" | awk '{print $1, $6}' |
    grep -vxE 'drwxr-xr-x .*/|-rwxr-xr-x \./usr/bin/contapacchetti|-rw-r--r-- \./usr/share/.*[^/]' || true)
[ -z "$modes" ] || fail "the .deb has modes that policy does not want: $modes"

unpacked=$out/deb
dpkg-deb --extract "$deb" "$unpacked"
doc=$unpacked/usr/share/doc/contapacchetti
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' "$doc/copyright" ||
    fail "copyright is not in the machine-readable format"
zcat "$doc/changelog.gz" | head -1 | grep -qF "contapacchetti ($version)" || fail "changelog does not start at $version"
zcat "$doc/changelog.gz" | grep -qxF " -- $maintainer  $(zcat "$doc/changelog.gz" | sed -n 's/^ -- .*  //p' | head -1)" ||
    fail "the changelog is not signed by $maintainer"
# changelogHolds LABEL TEXT: every line of every NEWS item is in TEXT, as its own line.
changelogHolds() {
    local line lines
    lines=$(sed -E 's/^ *(\* |- )?//' <<<"$2")
    while IFS= read -r line; do
        grep -qxF -- "$line" <<<"$lines" || fail "$1 lacks the NEWS line: $line"
    done < <(sed -n 's/^  \(  \|\* \)//p' "$source/NEWS")
}
changelogHolds "the Debian changelog" "$(zcat "$doc/changelog.gz")"
if unless groff-base groff "the packaged man pages formatted"; then
    for page in "$unpacked"/usr/share/man/man8/contapacchetti.8.gz "$unpacked"/usr/share/man/it/man8/contapacchetti.8.gz; do
        warnings=$(zcat "$page" | groff -man -ww -z 2>&1)
        [ -z "$warnings" ] || fail "$page: $warnings"
    done
fi
# Stripped as dh_strip strips: no symbols, no .comment or .note, the build ID kept.
sections=$(readelf -SW "$unpacked/usr/bin/contapacchetti")
! grep -qE ' \.(symtab|comment|note) ' <<<"$sections" || fail "the program is not stripped as Debian strips"
grep -qF ' .note.gnu.build-id ' <<<"$sections" || fail "the program lost its build ID"
program=$unpacked/usr/bin/contapacchetti
"$here/hardening.sh" "$program" readelf nm "${CONTAPACCHETTI_COMPILER:-GNU}"
# The libc6 it depends on is at least the newest GLIBC_ version it asks for.
glibc=$(readelf -VW "$program" | grep -oE 'GLIBC_[0-9.]+' | sed 's/GLIBC_//' | sort -uV | tail -1)
depends=$(field Depends)
if ! [[ "$depends" =~ ^libc6\ \(\>=\ ([0-9.]+)\)$ ]] || ! dpkg --compare-versions "${BASH_REMATCH[1]}" ge "$glibc"; then
    fail "Depends: $depends, but the program needs GLIBC_$glibc"
fi
# Without dpkg-shlibdeps or file, the dependency comes from the program itself.
mkdir "$out/bin" "$out/bare"
IFS=: read -ra searched <<<"$PATH"
for dir in "${searched[@]}"; do
    [ ! -d "$dir" ] || find "$dir" -maxdepth 1 ! -type d -executable -exec ln -sf {} "$out/bin/" \;
done
rm -f "$out/bin/dpkg-shlibdeps" "$out/bin/file"
PATH=$out/bin quiet "$(command -v cpack)" -G DEB --config "$build/CPackConfig.cmake" -B "$out/bare"
bare=$(dpkg-deb --field "$out"/bare/contapacchetti_*.deb Depends)
[ "$bare" = "libc6 (>= $glibc)" ] || fail "packed without dpkg-shlibdeps and file, Depends: $bare"
# Clang 14 cannot fortify printf against glibc (it lacks __builtin_va_arg_pack), and lintian says so.
tolerated='^$'
if [ "${CONTAPACCHETTI_COMPILER:-GNU}" = Clang ]; then
    tolerated='^I: contapacchetti: hardening-no-fortify-functions \[usr/bin/contapacchetti\]$'
fi
if unless lintian lintian "lintian on the .deb"; then
    status=0
    said=$(lintian -EvIL +pedantic "$deb" 2>&1) || status=$?
    tags=$(grep -E '^[EWIPXOC]: ' <<<"$said" | grep -vE "$tolerated" || true)
    if [ -n "$tags" ]; then
        policy "lintian -EvIL +pedantic on $(basename "$deb")" "$tags"
    else
        [ "$status" = 0 ] || fail "lintian ended with status $status: $said"
        echo "$(basename "$deb"): lintian -EvIL +pedantic silent"
    fi
fi
echo "$(basename "$deb"): files, modes, documents, stripping and hardening as policy wants, $depends"

if [ "$arch" = "$(dpkg --print-architecture)" ] && unless rpm rpmbuild rpm "the .rpm"; then
    quiet cpack -G RPM --config "$build/CPackConfig.cmake" -B "$out"
    rpm=$(echo "$out"/contapacchetti-*.rpm)
    [ "$(basename "$rpm")" = "contapacchetti-${version}-1.$(uname -m).rpm" ] || fail "package file: $(basename "$rpm")"
    # Unsigned, and no homepage to name: nothing else may be said.
    if unless rpmlint rpmlint "rpmlint on the .rpm"; then
        said=$(rpmlint -c "$here/../packaging/rpmlint.toml" "$rpm" 2>&1 | grep -E ': [EW]: ' | sort || true)
        if [ "$said" = "$(printf '%s\n' "contapacchetti.$(uname -m): E: no-signature" \
            "contapacchetti.$(uname -m): W: no-url-tag")" ]; then
            echo "$(basename "$rpm"): rpmlint says only no-signature and no-url-tag"
        else
            policy "rpmlint on $(basename "$rpm")" "$said"
        fi
    fi
    query() { rpm -qp --qf "$1" "$rpm"; }
    # rpmbuild works on the program too; its own copy must stay hardened.
    mkdir "$out/rpm"
    rpm2archive - <"$rpm" | tar -xz -C "$out/rpm"
    "$here/hardening.sh" "$out/rpm/usr/bin/contapacchetti" readelf nm "${CONTAPACCHETTI_COMPILER:-GNU}"
    [ "$(query '%{PACKAGER}')" = "$packager" ] || fail "Packager: $(query '%{PACKAGER}'), not $packager"
    [ "$(query '%{BUILDHOST}')" != "$(uname -n)" ] || fail "the .rpm names this machine, $(uname -n), as its build host"
    changelog=$(rpm -qp --changelog "$rpm")
    grep -q "^\* .* $packager - $version-1\$" <<<"$changelog" || fail "the RPM changelog's first entry is not $packager's, $version-1"
    changelogHolds "the RPM changelog" "$changelog"
    [ "$(rpm -qp --qf '%{LICENSE}' "$rpm")" = MIT ] || fail "rpm licence: $(rpm -qp --qf '%{LICENSE}' "$rpm")"
    # No Group (rpm then shows its default), no Vendor, not relocatable.
    tags=$(rpm -qp --qf '%{GROUP}|%{VENDOR}|%{PREFIXES}' "$rpm")
    [ "$tags" = "Unspecified|(none)|(none)" ] || fail "the .rpm's Group|Vendor|Prefixes: $tags"
    license=/usr/share/licenses/contapacchetti/LICENSE
    [ "$(rpm -qpL "$rpm")" = "$license" ] || fail "rpm -qpL: $(rpm -qpL "$rpm")"
    [ "$(rpm -qpl "$rpm" | sed 's|^|.|' | sort)" = "$(printf '%s\n' "$shipped" ".${license%/*}" ".$license" | sort)" ] ||
        fail "the .rpm holds: $(rpm -qpl "$rpm")"
    [ "$(rpm -qp --qf '[%{FILELANGS} %{FILENAMES}\n]' "$rpm" | grep '^it ')" = \
        "it /usr/share/man/it/man8/contapacchetti.8.gz" ] || fail "the Italian page is not %lang(it)"
    modes=$(rpm -qp --qf '[%{FILEMODES:perms} %{FILENAMES}\n]' "$rpm" |
        grep -vxE 'drwxr-xr-x .*|-rwxr-xr-x /usr/bin/contapacchetti|-rw-r--r-- /usr/share/.*' || true)
    [ -z "$modes" ] || fail "the .rpm has modes that policy does not want: $modes"
    requires=$(rpm -qpR "$rpm")
    foreign=$(grep -vE '^(libc\.so\.6|rtld\(GNU_HASH\)|rpmlib\()' <<<"$requires" || true)
    [ -z "$foreign" ] || fail "the .rpm requires more than libc: $foreign"
    grep -qE "^libc\.so\.6\(GLIBC_$glibc\)" <<<"$requires" || fail "the .rpm does not require libc.so.6(GLIBC_$glibc)"
    echo "$(basename "$rpm"): tags, files, modes, changelog and requirements as Fedora wants"
    # rpm --root changes root, which only root may do.
    if [ "$(id -u)" = 0 ]; then
        quiet rpm -i --root "$out/root" --nodeps --noscripts "$rpm"
        echo "$(basename "$rpm"): installs into a scratch root"
        "$here/mix_case.sh" "$out/root/usr/bin/contapacchetti" "$tests"
    else
        notRun+=("the .rpm installed into a scratch root: needs root")
    fi
fi

if [ ${#notRun[@]} -gt 0 ]; then
    reasons=$(printf '%s; ' "${notRun[@]}")
    skip "not run here: ${reasons%; }"
fi
[ "$install" = --install ] || exit 0
need man-db man
quiet dpkg -i "$deb"
trap 'dpkg -r contapacchetti >/dev/null; rm -rf "$out"' EXIT
[ "$(man -w contapacchetti)" = /usr/share/man/man8/contapacchetti.8.gz ] || fail "man -w: $(man -w contapacchetti)"
[ "$(man -w -L it contapacchetti)" = /usr/share/man/it/man8/contapacchetti.8.gz ] ||
    fail "man -w -L it: $(man -w -L it contapacchetti)"
"$here/mix_case.sh" /usr/bin/contapacchetti "$tests"
