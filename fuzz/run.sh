#!/usr/bin/env bash
# Runs each fuzz program of a fuzz build for a bounded time and says how many inputs it ran.
# usage: fuzz/run.sh BUILD_DIR SECONDS [TARGET...]   (targets: device_control library machine_file)
# The committed seeds stay as they are: what a run learns goes to BUILD_DIR/fuzz-corpus/TARGET,
# findings to BUILD_DIR/fuzz-findings/TARGET, and BUILD_DIR/fuzz-inputs.txt adds up the inputs
# that each target has run in this build tree.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?build directory}
seconds=${2:?seconds per target}
shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(device_control library machine_file)

failed=0
for target in "${targets[@]}"; do
    program="$build/bin/${target}_fuzzer"
    corpus="$build/fuzz-corpus/$target"
    findings="$build/fuzz-findings/$target"
    log="$build/fuzz-logs/$target.log"
    mkdir -p "$corpus" "$findings" "$(dirname "$log")"
    options=(-max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048
             -artifact_prefix="$findings/")
    [ -f "$here/$target.dict" ] && options+=(-dict="$here/$target.dict")
    "$program" "${options[@]}" "$corpus" "$here/corpus/$target" >"$log" 2>&1
    status=$?
    inputs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    inputs=${inputs:-0}
    echo "$target $inputs" >>"$build/fuzz-inputs.txt"
    total=$(awk -v t="$target" '$1 == t { n += $2 } END { print n + 0 }' "$build/fuzz-inputs.txt")
    if [ $status -eq 0 ]; then
        echo "fuzz $target: $inputs inputs in ${seconds}s, no finding ($total in this tree)"
    else
        failed=1
        echo "fuzz $target: FINDING after $inputs inputs (exit $status); input kept in $findings/, log $log"
        grep -E 'invariant broken|ERROR: |SUMMARY: ' "$log" | head -5
    fi
done
exit $failed
