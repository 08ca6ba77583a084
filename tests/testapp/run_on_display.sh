#!/usr/bin/env bash
# Ambrel started as `make run` starts it. Without a display it says so in one line and fails; on
# an X server it shows its dialog, on the default machine or the one NTSIM_MACHINE names, and the
# process ends when the dialog ends. With NTSIM, each run of the program has a host of its own
# (`ntsim run`), and the program's system calls go there.
# Usage: run_on_display.sh AMBREL MACHINE_DIR [NTSIM]
set -euo pipefail
ambrel=$1
machines=$2
run_under=()
[ $# -lt 3 ] || run_under=("$3" run --)

# shellcheck source=tests/support/x_server.sh
source "$(dirname "$0")/../support/x_server.sh"
fail() {
    echo "FAIL: $*" >&2
    for f in "$work"/*.err; do [ -e "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }; done
    exit 1
}

# No display at all.
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "${run_under[@]}" "$ambrel" >"$work/nodisplay.out" 2>"$work/nodisplay.err" || status=$?
[ "$status" -ne 0 ] || fail "started without a display"
[ "$(wc -l <"$work/nodisplay.err")" -eq 1 ] || fail "more than one line without a display"
grep -q "no display" "$work/nodisplay.err" || fail "does not say that there is no display"
[ ! -s "$work/nodisplay.out" ] || fail "wrote to standard output"

# An X server of our own, on the first free display.
start_x_server -screen 0 800x600x24 || fail "Xvfb did not start"

press() { xdotool windowfocus --sync "$1" key "$2"; }
# Waits up to 10 s for the program to end; its exit status is left in `status`.
ended() {
    for _ in $(seq 100); do
        kill -0 "$1" 2>/dev/null || { status=0; wait "$1" || status=$?; return 0; }
        sleep 0.1
    done
    kill "$1"
    return 1
}

# The default machine: the dialog comes up at its size (202 x 209 dialog units in 6 x 13 pixel
# cells) and Escape ends the program.
"${run_under[@]}" "$ambrel" >"$work/default.out" 2>"$work/default.err" &
pid=$!
dialog=$(window_named "Zarn Test Application") || fail "no dialog on the display"
geometry=$(xwininfo -id "$dialog")
width=$(awk '/Width:/ {print $2}' <<<"$geometry")
height=$(awk '/Height:/ {print $2}' <<<"$geometry")
if [ "$width" -ne 303 ] || [ "$height" -ne 340 ]; then
    fail "dialog client area is ${width}x${height}, not 303x340"
fi
press "$dialog" Escape
ended "$pid" || fail "Escape did not end the program"
[ "$status" -eq 0 ] || fail "exit status $status after Escape"

# Destroyed from outside, as `xdotool windowclose` does: the program ends as if the dialog was
# closed, also while the About box is open over it.
"${run_under[@]}" "$ambrel" >"$work/destroyed.out" 2>"$work/destroyed.err" &
pid=$!
dialog=$(window_named "Zarn Test Application") || fail "no dialog to destroy"
xdotool windowclose "$dialog"
ended "$pid" || fail "the program went on without its dialog"
[ "$status" -eq 0 ] || fail "exit status $status after its dialog was destroyed"
! grep -qi "error" "$work/destroyed.err" || fail "errors after its dialog was destroyed: $(cat "$work/destroyed.err")"

"${run_under[@]}" "$ambrel" >"$work/destroyed-about.out" 2>"$work/destroyed-about.err" &
pid=$!
dialog=$(window_named "Zarn Test Application") || fail "no dialog to open the About box over"
press "$dialog" alt+space
press "$dialog" Up
press "$dialog" Return
window_named "About Ambrel" >/dev/null || fail "the system menu's About item opened no box"
xdotool windowclose "$dialog"
ended "$pid" || fail "the program went on without its dialog and its About box"
[ "$status" -eq 0 ] || fail "exit status $status after its dialog was destroyed under the About box"

# A machine without board 0: the library's report comes first, over the dialog's start-up.
NTSIM_MACHINE=$machines/no-board.toml NTSIM_MSGLOG=$work/boxes.log \
    "${run_under[@]}" "$ambrel" >"$work/noboard.out" 2>"$work/noboard.err" &
pid=$!
box=$(window_named "Zarn_OpenBoard\(\)") || fail "no report of the failed open"
press "$box" Return
dialog=$(window_named "Zarn Test Application") || fail "no dialog after the report"
press "$dialog" Escape
ended "$pid" || fail "Escape did not end the program without a board"
[ "$status" -eq 0 ] || fail "exit status $status without a board"
printf 'Zarn_OpenBoard()\tError opening device.\n' | cmp -s - "$work/boxes.log" ||
    fail "message boxes: $(cat "$work/boxes.log")"

echo "ok"
