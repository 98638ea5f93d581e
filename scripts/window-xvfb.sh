# Sourced by the window scripts: starts Xvfb on a display it picks itself (-displayfd), so
# that several of them can run at once. start_xvfb WIDTHxHEIGHT sets display and xvfb_pid;
# the caller kills xvfb_pid when done. wait_for_game waits (up to 10 s) for the game in
# game_pid to end, and sets status to its exit status.
start_xvfb() {
    local size="$1" numberfile
    numberfile=$(mktemp)
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$numberfile" >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$numberfile" ] && break
        sleep 0.05
    done
    if [ ! -s "$numberfile" ]; then
        echo "Xvfb did not start" >&2
        rm -f "$numberfile"
        return 1
    fi
    display=":$(tr -d '\n' <"$numberfile")"
    rm -f "$numberfile"
    # The number comes as soon as the server listens; wait until it answers a client too,
    # so that a game started at once never finds the display missing on a loaded machine.
    for _ in $(seq 200); do
        DISPLAY=$display xwininfo -root >/dev/null 2>&1 && return 0
        sleep 0.05
    done
    echo "Xvfb on $display does not answer" >&2
    return 1
}

wait_for_game() {
    for _ in $(seq 100); do
        kill -0 "$game_pid" 2>/dev/null || break
        sleep 0.1
    done
    set +e
    wait "$game_pid"
    status=$?
    set -e
    game_pid=""
}

# The window tests' cleanup: the game and the server they started, and their work folder
# (kept, and named, when KESS_KEEP is set). Use: trap window_test_cleanup EXIT
window_test_cleanup() {
    [ -n "${game_pid:-}" ] && kill "$game_pid" 2>/dev/null || true
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
    if [ -n "${KESS_KEEP:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}
