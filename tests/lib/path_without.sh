# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by the checks that run another check where some commands are missing.

# pathWithout DIR COMMAND...: makes DIR a folder of links to every command on
# PATH but COMMAND..., for a PATH that lacks just those.
pathWithout() {
    local dir=$1 searched
    shift
    mkdir "$dir"
    IFS=: read -ra searched <<<"$PATH"
    for searched in "${searched[@]}"; do
        [ ! -d "$searched" ] || find "$searched" -maxdepth 1 ! -type d -executable -exec ln -sf {} "$dir/" \;
    done
    for command in "$@"; do
        rm -f "$dir/$command"
    done
}
