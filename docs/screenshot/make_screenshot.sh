#!/usr/bin/env bash
# The README's picture of Ambrel: the dialog on an X server of its own, on the machine
# whose ports read 0x01, 0x80 and 0x5a, after Start has polled them once.
# usage: make_screenshot.sh AMBREL GRAB_WINDOW MACHINE_FILE OUT.png
set -euo pipefail
ambrel=$1 grab=$2 machine=$3 out=$4
# shellcheck source=tests/support/x_server.sh
source "$(dirname "$0")/../../tests/support/x_server.sh"
start_x_server -screen 0 800x600x24

NTSIM_MACHINE=$machine "$ambrel" 2>"$work/ambrel.err" &
pids+=($!)
window=$(window_named "Zarn Test Application") || { cat "$work/ambrel.err" >&2; exit 1; }
# Start: the button's centre in the dialog, as a fraction of the dialog's 202 x 209 units.
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove --window "$window" $((WIDTH * 121 / 202)) $((HEIGHT * 147 / 209)) click 1
sleep 1
"$grab" "$window" "$out"
echo "make_screenshot.sh: $out"
