#!/usr/bin/env bash
# Installs whatever Debian packages of deps/debian-packages.txt are missing, one group a step,
# one line each. apt's own output goes to the log file named by the first argument.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
list="$here/deps/debian-packages.txt"
log=${1:-$here/build/deps.log}

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

# Each group as "why<TAB>package package ...", only the packages that are missing.
groups=()
why="" missing=""
flush() {
    [ -z "$missing" ] || groups+=("$why"$'\t'"${missing# }")
    missing=""
}
while IFS= read -r line; do
    if [[ $line == "## "* ]]; then
        flush
        why=${line#"## "}
        continue
    fi
    pkg=${line%%#*}; pkg=${pkg//[[:space:]]/}
    [ -n "$pkg" ] || continue
    installed "$pkg" || missing+=" $pkg"
done < "$list"
flush

[ ${#groups[@]} -eq 0 ] && exit 0

mkdir -p "$(dirname "$log")"
: > "$log"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

step() { # step "what it says" command...
    echo "deps: $1"
    local said=$1; shift
    echo "### $said" >> "$log"
    if ! "$@" >> "$log" 2>&1; then
        echo "deps: failed: $said; the end of $log:" >&2
        tail -n 25 "$log" >&2
        exit 1
    fi
}

# Another apt run may hold dpkg's lock for a while; wait for it rather than fail.
apt=(apt-get -o DPkg::Lock::Timeout=300)
step "updating Debian's package lists" $sudo "${apt[@]}" update
for group in "${groups[@]}"; do
    packages=${group#*$'\t'}
    # shellcheck disable=SC2086
    step "installing $packages (${group%%$'\t'*})" \
        $sudo "${apt[@]}" install -y --no-install-recommends $packages
done
echo "deps: done; apt's output is in $log"
