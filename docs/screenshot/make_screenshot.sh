#!/usr/bin/env bash
# The README's picture of Ambrel: the dialog on an X server of its own, on the machine
# whose ports read 0x01, 0x80 and 0x5a, after Start has polled them once.
# usage: make_screenshot.sh AMBREL GRAB_WINDOW MACHINE_FILE OUT.png
set -euo pipefail
ambrel=$1 grab=$2 machine=$3 out=$4
work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ "$(wc -l <"$work/display")" -ge 1 ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

NTSIM_MACHINE=$machine "$ambrel" 2>"$work/ambrel.err" &
pids+=($!)
window=
for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name '^Zarn Test Application$' 2>/dev/null | head -n 1) || true
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { cat "$work/ambrel.err" >&2; echo "make_screenshot.sh: no dialog" >&2; exit 1; }
# Start: the button's centre in the dialog, as a fraction of the dialog's 202 x 209 units.
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove --window "$window" $((WIDTH * 121 / 202)) $((HEIGHT * 147 / 209)) click 1
sleep 1
"$grab" "$window" "$out"
echo "make_screenshot.sh: $out"
