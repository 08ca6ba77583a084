#!/usr/bin/env bash
# Runs each fuzz program of a fuzz build for a bounded time and says how many inputs it ran.
# usage: fuzz/run.sh BUILD_DIR SECONDS [TARGET...]
# Targets: device_control, library, machine_file, print_format, dialog_template, host_messages
# (the default six), and device_control_memory, the device control program on a machine that maps
# the I/O space into memory.
# The committed seeds stay as they are: what a run learns goes to BUILD_DIR/fuzz-corpus/TARGET,
# findings to BUILD_DIR/fuzz-findings/TARGET, and BUILD_DIR/fuzz-inputs.txt adds up the inputs
# that each target has run in this build tree. FUZZ_WORKERS=N runs N processes for each target.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?build directory}
seconds=${2:?seconds per target}
shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(device_control library machine_file print_format dialog_template host_messages)

failed=0
for target in "${targets[@]}"; do
    program="$build/bin/${target}_fuzzer"
    translation=io
    if [ "$target" = device_control_memory ]; then
        program="$build/bin/device_control_fuzzer"
        translation=memory
    fi
    corpus="$build/fuzz-corpus/$target"
    findings="$build/fuzz-findings/$target"
    log="$build/fuzz-logs/$target.log"
    mkdir -p "$corpus" "$findings" "$(dirname "$log")"
    # Long inputs are long programs of calls: they cost time and find nothing short ones do not.
    case $target in
        device_control*) max_len=512 ;;
        library | print_format) max_len=256 ;;
        host_messages) max_len=1024 ;;
        *) max_len=4096 ;;
    esac
    options=(-max_total_time="$seconds" -max_len="$max_len" -print_final_stats=1 -timeout=10
             -rss_limit_mb=2048 -artifact_prefix="$findings/")
    [ "${FUZZ_WORKERS:-1}" -gt 1 ] && options+=(-fork="$FUZZ_WORKERS")
    seeds="$here/corpus/${target%_memory}"
    dict="$here/${target%_memory}.dict"
    [ -f "$dict" ] && options+=(-dict="$dict")
    ZARN_FUZZ_TRANSLATION=$translation "$program" "${options[@]}" "$corpus" "$seeds" >"$log" 2>&1
    status=$?
    # One process gives its final count; several give a running total on each status line of
    # their parent, and each of their own final counts besides.
    if [ "${FUZZ_WORKERS:-1}" -gt 1 ]; then
        inputs=$(sed -n 's/^#\([0-9]*\): cov:.*/\1/p' "$log" | tail -1)
    else
        inputs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    fi
    inputs=${inputs:-0}
    found=$(grep -c -E 'invariant broken|ERROR: libFuzzer|ERROR: [A-Za-z]*Sanitizer|runtime error:' "$log")
    echo "$target $inputs" >>"$build/fuzz-inputs.txt"
    total=$(awk -v t="$target" '$1 == t { n += $2 } END { print n + 0 }' "$build/fuzz-inputs.txt")
    if [ $status -eq 0 ]; then
        echo "fuzz $target: $inputs inputs in ${seconds}s, no finding ($total in this tree)"
    elif [ "$found" -eq 0 ]; then
        failed=1
        echo "fuzz $target: interrupted after $inputs inputs, no finding ($total in this tree)"
    else
        failed=1
        echo "fuzz $target: FINDING after $inputs inputs (exit $status); input kept in $findings/, log $log"
        grep -E 'invariant broken|ERROR: |SUMMARY: ' "$log" | head -5
    fi
done
exit $failed
