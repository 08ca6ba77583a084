# shellcheck shell=bash
# Sourced by the scripts that show windows (the tests' and the screenshots'): a scratch folder, an
# X server of the script's own, and a wait for a window. After sourcing, $work is the folder (gone at exit), every process whose id
# is added to $pids is killed at exit, and XDG_RUNTIME_DIR points into $work.
#   start_x_server XVFB_OPTIONS...  starts Xvfb with those options and sets DISPLAY to it; fails
#                                   when the server gives no display
#   window_named TITLE              prints the id of the shown window with exactly that title
work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

start_x_server() {
    : >"$work/display"
    # It must not reset when its last client leaves, or a program started in that moment finds
    # no server.
    Xvfb -displayfd 3 "$@" -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
    pids+=($!)
    # The number is written before its newline: the display is known once the line is whole.
    for _ in $(seq 100); do [ "$(wc -l <"$work/display")" -ge 1 ] && break; sleep 0.1; done
    [ "$(wc -l <"$work/display")" -ge 1 ] || return 1
    DISPLAY=:$(cat "$work/display")
    export DISPLAY
    unset WAYLAND_DISPLAY QT_QPA_PLATFORM
}

window_named() {
    local id=
    for _ in $(seq 100); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1) || true
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    echo "$(basename "$0"): no window '$1'" >&2
    return 1
}
