#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Packs the .rpm and checks it as Fedora would: rpmlint, its tags, the files
# shipped, their modes and languages, the licence, the changelog, the
# packager, the build host, the requirements on libc, and its own copy of the
# program hardened; as root, installs it into a scratch root, where the
# program passes an end-to-end case.
# Usage: rpm_test.sh BUILD TESTS, TESTS the end-to-end runner (none where it was not built)
set -euo pipefail
# shellcheck source=tests/lib/skip.sh
. "$(dirname "$0")/../../tests/lib/skip.sh"
build=$1
tests=$2
need rpm rpmbuild rpm rpm2archive
need binutils readelf nm
# shellcheck source=packaging/tests/packages.sh
. "$(dirname "$0")/packages.sh"

pack RPM
! grep -E 'post-build script.*deb-members' <<<"$packed" || fail "packing the .rpm ran a script of the .deb's"
rpm=$(echo "$out"/contapacchetti-*.rpm)
[ "$(basename "$rpm")" = "contapacchetti-${version}-1.$(uname -m).rpm" ] || fail "package file: $(basename "$rpm")"
query() { rpm -qp --qf "$1" "$rpm"; }
[ "$(query '%{LICENSE}')" = MIT ] || fail "rpm licence: $(query '%{LICENSE}')"
# The Group rpm shows for none, the project as Vendor, not relocatable.
tags=$(query '%{GROUP}|%{VENDOR}|%{PREFIXES}')
[ "$tags" = "Unspecified|The contapacchetti project|(none)" ] || fail "the .rpm's Group|Vendor|Prefixes: $tags"
packager=$(cached CONTAPACCHETTI_PACKAGER)
packager=${packager:-$(cached CONTAPACCHETTI_MAINTAINER)}  # the packager defaults to the maintainer
[ "$(query '%{PACKAGER}')" = "$packager" ] || fail "Packager: $(query '%{PACKAGER}'), not $packager"
[ "$(query '%{BUILDHOST}')" != "$(uname -n)" ] || fail "the .rpm names this machine, $(uname -n), as its build host"
changelog=$(rpm -qp --changelog "$rpm")
grep -q "^\* .* $packager - $version-1\$" <<<"$changelog" || fail "the RPM changelog's first entry is not $packager's, $version-1"
changelogHolds "the RPM changelog" "$changelog" '^\* .* - ([^ ]+)-1$' "- " "  "

license=/usr/share/licenses/contapacchetti/LICENSE
[ "$(rpm -qpL "$rpm")" = "$license" ] || fail "rpm -qpL: $(rpm -qpL "$rpm")"
[ "$(rpm -qpl "$rpm" | sed 's|^|.|' | sort)" = "$(printf '%s\n' "$shipped" ".${license%/*}" ".$license" | sort)" ] ||
    fail "the .rpm holds: $(rpm -qpl "$rpm")"
# Each translated man page is %lang of its language, and nothing else has one.
languages=$(while read -r page; do
    [ -z "$(language "$page")" ] || echo "$(language "$page") $page"
done <<<"$(manPages)" | sort)
[ "$(query '[%{FILELANGS} %{FILENAMES}\n]' | grep -v '^ ' | sort || true)" = "$languages" ] ||
    fail "the .rpm's languages: $(query '[%{FILELANGS} %{FILENAMES}\n]'), not $languages"
modes=$(query '[%{FILEMODES:perms} %{FILENAMES}\n]' |
    grep -vxE 'drwxr-xr-x .*|-rwxr-xr-x /usr/bin/contapacchetti|-rw-r--r-- /usr/share/.*' || true)
[ -z "$modes" ] || fail "the .rpm has modes that policy does not want: $modes"

# rpmbuild works on the program too; its own copy must stay hardened.
mkdir "$out/rpm"
rpm2archive - <"$rpm" | tar -xz -C "$out/rpm"
program=$out/rpm/usr/bin/contapacchetti
"$suite/hardening_test.sh" "$program" readelf nm "$(cached CONTAPACCHETTI_UNFORTIFIED)"
glibc=$(newestGlibc "$program")
requires=$(rpm -qpR "$rpm")
foreign=$(grep -vE '^(libc\.so\.6|rtld\(GNU_HASH\)|rpmlib\()' <<<"$requires" || true)
[ -z "$foreign" ] || fail "the .rpm requires more than libc: $foreign"
grep -qE "^libc\.so\.6\(GLIBC_$glibc\)" <<<"$requires" || fail "the .rpm does not require libc.so.6(GLIBC_$glibc)"
echo "$(basename "$rpm"): tags, files, modes, languages, changelog and requirements as Fedora wants"

# Unsigned, and no homepage to name: nothing else may be said.
if runsHere rpmlint rpmlint "rpmlint on the .rpm"; then
    said=$(rpmlint -c "$here/../rpmlint.toml" "$rpm" 2>&1 | grep -E ': [EW]: ' | sort || true)
    if [ "$said" = "$(printf '%s\n' "contapacchetti.$(uname -m): E: no-signature" \
        "contapacchetti.$(uname -m): W: no-url-tag")" ]; then
        echo "$(basename "$rpm"): rpmlint says only no-signature and no-url-tag"
    else
        policy "rpmlint on $(basename "$rpm")" "$said"
    fi
fi
# rpm --root changes root, which only root may do, with CAP_SYS_CHROOT (18).
if [ "$(id -u)" = 0 ] && hasCapability 18; then
    quiet rpm -i --root "$out/root" --nodeps --noscripts "$rpm"
    echo "$(basename "$rpm"): installs into a scratch root"
    runPart "the end-to-end case against the .rpm's program" "$suite/lib/run_mix_case.sh" \
        "$out/root/usr/bin/contapacchetti" "$tests"
else
    notRun "the .rpm installed into a scratch root: needs root, with CAP_SYS_CHROOT"
fi
finish
