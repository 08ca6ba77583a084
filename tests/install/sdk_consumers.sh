#!/usr/bin/env bash
# The example program built by a user against an installed tree, with CMake (find_package) and
# with pkg-config, then run from another directory with no environment of its own.
#
# usage: sdk_consumers.sh BUILD_TREE EXAMPLE_DIR LIBDIR CASE
#   CASE usr:     installed as a package would be, at /usr inside a DESTDIR, and found there as a
#                 sysroot (the pkg-config file is plain; the loader is told where the root is)
#   private:      installed under a private prefix, then the tree moved elsewhere as a whole
# Environment: CMAKE, CC, SANITIZE_FLAGS (the flags of the build tree's sanitizers, if any).
set -euo pipefail
build=$1 example=$2 libdir=$3 case=$4
cmake=${CMAKE:-cmake}
work=$(mktemp -d "${TMPDIR:-/tmp}/zarn-consumers-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
expected='board 0: adapter 0x6028 in slot 1 at I/O 0x300, IRQ 5, enabled
port B: wrote 0xa5, read 0xa5'

case $case in
usr)
    root=$work/root
    DESTDIR=$root "$cmake" --install "$build" --prefix /usr > "$work/install.log"
    prefix=$root/usr
    pc=$prefix/$libdir/pkgconfig/zarn.pc
    pkgconfig=(env PKG_CONFIG_LIBDIR="$prefix/$libdir/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$root")
    # Plain paths, and a run path to the platform's own folder alone, none into the system's.
    grep -q 'pcfiledir\|\.\./' "$pc" && fail "zarn.pc for /usr is not plain: $(cat "$pc")"
    rpaths=$("${pkgconfig[@]}" pkg-config --libs zarn | grep -o -- '-rpath,[^ ]*' || true)
    [ "$rpaths" = "-rpath,$root/usr/$libdir/zarn" ] || fail "zarn.pc for /usr has run paths: $rpaths"
    # Not really at /usr: the loader is told where the library is, as a chroot would not need.
    run_env=(LD_LIBRARY_PATH="$prefix/$libdir")
    ;;
private)
    "$cmake" --install "$build" --prefix "$work/installed" > "$work/install.log"
    prefix=$work/moved
    mv "$work/installed" "$prefix"
    pkgconfig=(env PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig")
    run_env=()
    ;;
*) fail "no case $case" ;;
esac

# The SDK keeps to folders of its own: nothing in the include directory itself, and only the
# board access library in the library directory itself.
[ -z "$(find "$prefix/include" -maxdepth 1 -type f)" ] ||
    fail "files directly in include/: $(find "$prefix/include" -maxdepth 1 -type f)"
[ -e "$prefix/include/zarn/windows.h" ] || fail "no include/zarn/windows.h"
others=$(find "$prefix/$libdir" -maxdepth 1 \( -type f -o -type l \) ! -name 'libZarn.so*')
[ -z "$others" ] || fail "files beside libZarn in $libdir: $others"
[ "$(readelf -d "$prefix/$libdir/libZarn.so.1" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')" = libZarn.so.1 ] ||
    fail "libZarn.so.1 has no SONAME libZarn.so.1"
[ "$(readlink "$prefix/$libdir/libZarn.so")" = libZarn.so.1 ] || fail "libZarn.so does not link to libZarn.so.1"

# With pkg-config, through the example's own Makefile.
cp -r "$example" "$work/with-pkg-config"
"${pkgconfig[@]}" make -s -C "$work/with-pkg-config" CFLAGS="-Wall -Werror $SANITIZE_FLAGS" \
    LDFLAGS="$SANITIZE_FLAGS" > "$work/make.log" 2>&1 || fail "pkg-config build: $(cat "$work/make.log")"

# With CMake's find_package.
"$cmake" -S "$example" -B "$work/with-cmake" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_FLAGS="-Wall -Werror $SANITIZE_FLAGS" > "$work/cmake.log" 2>&1 ||
    fail "CMake configure: $(cat "$work/cmake.log")"
"$cmake" --build "$work/with-cmake" > "$work/cmake-build.log" 2>&1 ||
    fail "CMake build: $(cat "$work/cmake-build.log")"

for program in "$work/with-pkg-config/zarn_example" "$work/with-cmake/zarn_example"; do
    output=$(cd / && env -i "${run_env[@]}" "$program" 2>&1) || fail "$program: $output"
    [ "$output" = "$expected" ] || fail "$program said: $output"
    # Every library of the platform comes from the installed tree.
    libraries=$(env -i "${run_env[@]}" ldd "$program")
    for library in libZarn.so.1 libkernel32.so libntdll.so libuser32.so libntoskrnl.so libhal.so; do
        from=$(sed -n "s|^\t$library => \(.*\) (.*|\1|p" <<< "$libraries")
        if [ -z "$from" ] || [[ $(realpath "$from") != "$(realpath "$prefix")"/* ]]; then
            fail "$program loads $library from '${from}': $libraries"
        fi
    done
done

# The Python package of a moved tree finds the tree's ntsim beside itself.
if [ "$case" = private ] && [ -n "${PYTHON3:-}" ]; then
    python_dir=$(find "$prefix/lib" -maxdepth 3 -type d -name dist-packages)
    [ -d "$python_dir/ntsim" ] || fail "no Python package under $prefix/lib"
    output=$(cd / && env -i PYTHONPATH="$python_dir" "$PYTHON3" -c '
import ntsim
with ntsim.Host.start() as host:
    print(host.board(0).set(B=0x5a).port("B"))
print(host.report)' 2>&1) || fail "the Python package: $output"
    [ "$output" = $'90\nunload: nothing left behind' ] || fail "the Python package said: $output"
fi
echo "both programs built and ran ($case)"
