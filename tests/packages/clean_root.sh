#!/usr/bin/env bash
# The Debian packages installed as on a fresh Debian 12 machine, and run there.
#
# usage: clean_root.sh PACKAGE_DIR EXAMPLE_DIR PYTEST_EXAMPLE_DIR
#
# The root holds what a fresh system has (the Essential packages) and what the packages declare
# they depend on, with everything those need in turn: the files and the dpkg records of this
# machine's installed copies of them, and nothing else. dpkg installs zarn and zarn-dev into it,
# checking their dependencies against it and running their maintainer scripts inside it; then
# ntsim, Ambrel (offscreen) and the example program, built against the root with pkg-config and
# with CMake, run inside it (chroot). python3-ntsim goes in too, with what apt would install with
# it (its recommended pytest): the package is imported there and the pytest example runs there,
# its plugin found by its entry point. A dependency the packages leave undeclared is missing there.
set -euo pipefail
packages=$1 example=$2 pytest_example=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "clean_root.sh: needs root (dpkg --root, chroot)" >&2; exit 77; }
runtime=$(ls "$packages"/zarn_*.deb) dev=$(ls "$packages"/zarn-dev_*.deb) python=$(ls "$packages"/python3-ntsim_*.deb)
work=$(mktemp -d "${TMPDIR:-/tmp}/zarn-clean-root-XXXXXX")
root=$work/root
trap 'umount "$root/proc" 2>/dev/null; rm -rf --one-file-system "$work"' EXIT
libdir=usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)

# The installed package that satisfies one alternative of a dependency (a name, or a name that
# an installed package provides), or nothing.
declare -A provider
while IFS=$'\t' read -r pkg provides; do
    provider[$pkg]=$pkg
    IFS=',' read -ra names <<< "$provides"
    for name in "${names[@]}"; do
        name=${name%%(*}; name=${name//[[:space:]]/}
        [ -n "$name" ] && [ -z "${provider[$name]:-}" ] && provider[$name]=$pkg
    done
done < <(dpkg-query -W -f='${db:Status-Abbrev}\t${Package}\t${Provides}\n' | awk -F'\t' '$1 ~ /^ii/ {print $2 "\t" $3}')

# Every package that the list needs, through its Depends and Pre-Depends.
declare -A needed
need() { # need "dependency field"
    local field=$1 dependency alternative name
    IFS=',' read -ra dependencies <<< "$field"
    for dependency in "${dependencies[@]}"; do
        [ -n "${dependency//[[:space:]]/}" ] || continue
        local found=""
        IFS='|' read -ra alternatives <<< "$dependency"
        for alternative in "${alternatives[@]}"; do
            name=${alternative%%(*}; name=${name%%:*}; name=${name//[[:space:]]/}
            [ -n "$name" ] || continue 2
            if [ -n "${provider[$name]:-}" ]; then found=${provider[$name]}; break; fi
        done
        [ -n "$found" ] || fail "no installed package gives '$dependency'"
        if [ -z "${needed[$found]:-}" ]; then
            needed[$found]=1
            need "$(dpkg-query -W -f='${Depends}, ${Pre-Depends}' "$found")"
        fi
    done
}
mapfile -t essential < <(dpkg-query -W -f='${Package} ${Essential}\n' | awk '$2 == "yes" {print $1}')
need "$(dpkg-query -W -f='${Package}, ' "${essential[@]}")"
need "$(dpkg-deb -f "$runtime" Depends), $(dpkg-deb -f "$dev" Depends | sed 's/zarn ([^)]*)//')"
need "$(dpkg-deb -f "$python" Depends | sed 's/zarn ([^)]*)//'), $(dpkg-deb -f "$python" Recommends)"

# The root: Debian 12's merged /usr, the files of those packages, and their records.
mkdir -p "$root/usr/bin" "$root/usr/sbin" "$root/usr/lib64" "$root/$libdir" "$root/tmp" "$root/dev" \
    "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
for dir in bin sbin lib lib64; do ln -s usr/$dir "$root/$dir"; done
touch "$root/var/lib/dpkg/available"
for pkg in "${!needed[@]}"; do
    dpkg-query -s "$pkg" >> "$root/var/lib/dpkg/status"
    echo >> "$root/var/lib/dpkg/status"
    cp /var/lib/dpkg/info/"${pkg%%:*}"{,:*}.list "$root/var/lib/dpkg/info/" 2>/dev/null || true
    dpkg-query -L "$pkg" | while read -r file; do
        if [ -L "$file" ] || [ -f "$file" ]; then echo "${file#/}"; fi
    done
done | sort -u | tar -c -C / --no-recursion -T - | tar -x -C "$root"
for node in null zero urandom random; do cp -a "/dev/$node" "$root/dev/"; done
echo "clean root: ${#needed[@]} packages"

# apt install ./zarn*.deb does this: dpkg refuses a package whose dependencies are not there.
dpkg --root="$root" --log=/dev/null -i "$runtime" "$dev" "$python" > "$work/dpkg.log" 2>&1 ||
    fail "dpkg -i: $(cat "$work/dpkg.log")"

# The dynamic loader finds a program's own place ($ORIGIN, where its run paths start) in /proc.
mkdir -p "$root/proc"
mount -t proc proc "$root/proc" || fail "cannot mount /proc in the root"
chroot=$(command -v chroot)
inside() { env -i PATH=/usr/bin:/bin HOME=/tmp "$@"; }
output=$(inside "$chroot" "$root" ntsim boot 2>&1) || fail "ntsim boot: $output"
grep -q "nothing left behind" <<< "$output" || fail "ntsim boot said: $output"
# panel and ui are programs of their own beside ntsim, with Qt: found and loaded, each says that
# no host is there (status 3), not that it cannot be run.
for command in panel "ui list"; do
    read -ra words <<< "$command"
    status=0
    output=$(inside QT_QPA_PLATFORM=offscreen "$chroot" "$root" ntsim "${words[@]}" 2>&1) || status=$?
    [ "$status" -eq 3 ] || fail "ntsim $command with no host: status $status: $output"
done
output=$(inside QT_QPA_PLATFORM=offscreen NTSIM_EXIT_AFTER_FIRST_PAINT=1 "$chroot" "$root" Ambrel 2>&1) ||
    fail "Ambrel: $output"

# The example, built against the root as a package's user builds it against /usr; it runs
# from the root's own /usr.
sysroot=(env PKG_CONFIG_LIBDIR="$root/$libdir/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$root")
flags="$("${sysroot[@]}" pkg-config --cflags --libs-only-L --libs-only-l zarn) $(PKG_CONFIG_LIBDIR="$root/$libdir/pkgconfig" pkg-config --libs-only-other zarn)"
# shellcheck disable=SC2086
cc -Wall -Werror "$example/zarn_example.c" $flags -o "$root/tmp/with-pkg-config" ||
    fail "pkg-config build, with $flags"
if ! cmake -S "$example" -B "$work/with-cmake" -DCMAKE_PREFIX_PATH="$root/usr" -DCMAKE_SKIP_BUILD_RPATH=ON \
        "-DCMAKE_EXE_LINKER_FLAGS=-Wl,-rpath,/$libdir/zarn" > "$work/cmake.log" 2>&1 ||
   ! cmake --build "$work/with-cmake" >> "$work/cmake.log" 2>&1; then
    fail "CMake build: $(cat "$work/cmake.log")"
fi
cp "$work/with-cmake/zarn_example" "$root/tmp/with-cmake"
for program in with-pkg-config with-cmake; do
    output=$(inside "$chroot" "$root" "/tmp/$program" 2>&1) || fail "$program: $output"
    grep -q "read 0xa5" <<< "$output" || fail "$program said: $output"
done

# The Python package from the system's Python, and the pytest examples (Ambrel's walk-through on
# a virtual clock, and the mirror program built against the root).
output=$(inside "$chroot" "$root" python3 -c 'import ntsim, ntsim.pytest_plugin; print(ntsim.__version__)' 2>&1) ||
    fail "import ntsim: $output"
mkdir -p "$root/tmp/pytest-example"
cp "$pytest_example"/*.py "$root/tmp/pytest-example/"
cp -r "$pytest_example/../machines" "$root/tmp/machines"   # the walk-through's machine, beside it
# shellcheck disable=SC2086
cc -Wall -Werror "$pytest_example/mirror.c" $flags -o "$root/tmp/mirror" || fail "mirror.c, with $flags"
output=$(inside MIRROR_PROGRAM=/tmp/mirror "$chroot" "$root" python3 -m pytest -p no:cacheprovider -q \
    /tmp/pytest-example 2>&1) || fail "the pytest examples: $output"
grep -q "^[0-9]* passed" <<< "$output" || fail "the pytest examples said: $output"
echo "zarn, zarn-dev and python3-ntsim installed in a clean root; ntsim, Ambrel, the example and the pytest examples ran there"
