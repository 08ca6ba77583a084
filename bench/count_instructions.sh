#!/bin/bash
# Counts the instructions of one request of each kind with callgrind, per call and per layer:
# the README's counts. Run on a Release tree (make bench builds build-bench):
#   bench/count_instructions.sh [BUILD_DIR]
set -euo pipefail

build=${1:-build-bench}
program=$build/bin/request_count
if [[ ! -x $program ]]; then
    echo "count_instructions.sh: $program not found (make bench builds it)" >&2
    exit 2
fi
command -v valgrind >/dev/null || { echo "count_instructions.sh: valgrind not found" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The inclusive count of the function named NAME, per request.
inclusive() {
    NAME=$2 awk -v requests=100000 '
        /^ *[0-9,]+ \(/ {
            count = $1; gsub(",", "", count)
            function_ = $0
            sub(/^ *[0-9,]+ \([^)]*\) +[^:]*:/, "", function_)
            sub(/ \[[^]]*\]$/, "", function_)
            if (function_ == ENVIRON["NAME"]) total += count
        }
        END { printf "%.0f", total / requests }' "$1"
}

printf '%-10s %-7s %6s %8s %6s %8s %6s %6s %7s %5s %8s\n' request texts total library win32 syscalls io prints driver hal machine
for kind in read write direction; do
    case $kind in
    read) call=Zarn_ReadDigitalPort hal=READ_PORT_UCHAR machine='ntsim::Machine::IoRead(unsigned long)' ;;
    write) call=Zarn_WriteDigitalPort hal=WRITE_PORT_UCHAR machine='ntsim::Machine::IoWrite(unsigned long, unsigned char)' ;;
    direction) call=Zarn_SetDirection hal=WRITE_PORT_UCHAR machine='ntsim::Machine::IoWrite(unsigned long, unsigned char)' ;;
    esac
    for texts in kept unread; do
        out=$work/$kind.$texts
        valgrind --tool=callgrind --callgrind-out-file="$out" "$program" "$kind" "$texts" >/dev/null 2>&1
        callgrind_annotate --inclusive=yes --threshold=100 "$out" 2>/dev/null | sed -n '/file:function/,/^-- /p' >"$out.txt"
        total=$(inclusive "$out.txt" "$call")
        win32=$(inclusive "$out.txt" "DeviceIoControl")
        syscalls=$(inclusive "$out.txt" "NtSimDeviceIoControlFile")
        kernel=$(inclusive "$out.txt" "ntsim::kernel::embedded::DeviceIoControlFile(unsigned long, unsigned int, void const*, unsigned int, void*, unsigned int, unsigned int*)")
        dispatch=$(inclusive "$out.txt" "ZarnDispatch")
        prints=$(inclusive "$out.txt" "DbgPrint")
        port=$(inclusive "$out.txt" "$hal")
        machine_=$(inclusive "$out.txt" "$machine")
        printf '%-10s %-7s %6d %8d %6d %8d %6d %6d %7d %5d %8d\n' "$kind" "$texts" "$total" \
            $((total - win32)) $((win32 - syscalls)) $((syscalls - kernel)) $((kernel - dispatch)) "$prints" \
            $((dispatch - prints - port)) $((port - machine_)) "$machine_"
    done
done
