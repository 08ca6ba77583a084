#!/usr/bin/env bash
# The README's picture of the switch panel beside Ambrel, both on one host and an X server of
# their own: Ambrel makes port A an output and polls, port B's inputs are driven to 0x5a from
# outside, and clicks on port A's LEDs write 0x5a, which the panel's lamps show.
# usage: make_panel_screenshot.sh NTSIM AMBREL GRAB_WINDOW OUT.png
set -euo pipefail
ntsim=$1 ambrel=$2 grab=$3 out=$4
# shellcheck source=tests/support/x_server.sh
source "$(dirname "$0")/../../tests/support/x_server.sh"
start_x_server -screen 0 680x345x24 -br
unset NTSIM_MACHINE NTSIM_DBGLOG

"$ntsim" up --socket "$work/host.sock" >"$work/up.out" 2>"$work/up.err" &
pids+=($!)
for _ in $(seq 100); do grep -qs NTSIM_HOST "$work/up.out" && break; sleep 0.1; done
export NTSIM_HOST=$work/host.sock

"$ambrel" 2>"$work/ambrel.err" &
pids+=($!)
dialog=$(window_named "Zarn Test Application")
xdotool windowmove "$dialog" 0 0
# A point of the dialog in its 202 x 209 dialog units.
click() {
    eval "$(xdotool getwindowgeometry --shell "$dialog")"
    xdotool mousemove --window "$dialog" $((WIDTH * $1 / 202)) $((HEIGHT * $2 / 209)) click 1
    sleep 0.3
}
click 34 33   # port A: Output
click 42 147  # Set Port Direction
"$ntsim" set B=0x5a
click 121 147 # Start: the inputs are polled at once
for x in 117 139 149 171; do click "$x" 26; done # A1, A3, A4, A6: port A writes 0x5a

"$ntsim" panel 2>"$work/panel.err" &
pids+=($!)
panel=$(window_named "ntsim panel: board0")
xdotool windowmove "$panel" 313 0
# The next poll (every 5500 ms) brings the status line up to date with the writes.
sleep 6
root=$(xwininfo -root | awk '/Window id:/ {print $4}')
"$grab" "$root" "$out"
echo "make_panel_screenshot.sh: $out"
