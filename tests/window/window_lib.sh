# What the window tests share; each tests/window/NAME.test.sh sources it and calls
# window_test "$@" first. ctest runs a test as `bash NAME.test.sh BUILD` (the build folder
# with kessomar2 and kessomar2-headless); a failure leaves its picture in BUILD/tests/window.
# A test gets a work folder of its own, BUILD/tests/window/NAME.work (its XDG_DATA_HOME and
# TMPDIR are inside it, so the game never writes into the real home), starts its own
# Xvfb, and every wait is bounded.
# The cleanup ends the game and the server and removes the work folder (KESS_KEEP=1 keeps
# it and names it).

# window_test BUILD: the test's folders, programs and cleanup. Sets build, game,
# headless, work, replays and test_name.
window_test() {
    set -euo pipefail
    build=$(cd "${1:?usage: $0 BUILD}" && pwd)
    game="$build/kessomar2"
    headless="$build/kessomar2-headless"
    test_name=$(basename "$0" .test.sh)
    # In the build, not in /tmp: a test ended by ctest's time-out cannot clean up, and
    # its next run does.
    results="$build/tests/window"
    work="$results/$test_name.work"
    rm -rf "$work"
    mkdir -p "$work/tmp"
    export XDG_DATA_HOME="$work/data" TMPDIR="$work/tmp"
    replays="$XDG_DATA_HOME/kessomar2/replays"
    # Never the display of whoever runs the test: only the Xvfb the test starts.
    unset DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER
    xvfb_pid=""
    game_pid=""
    window=""
    trap window_test_cleanup EXIT
}

window_test_cleanup() {
    [ -n "${game_pid:-}" ] && kill "$game_pid" 2>/dev/null || true
    stop_xvfb
    if [ -n "${KESS_KEEP:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}

fail() {
    echo "$test_name: $*" >&2
    exit 1
}

say() {
    echo "$test_name: $*"
}

# start_xvfb WIDTHxHEIGHT: an X server on a display it picks itself (-displayfd), so that
# tests can run at once; exports DISPLAY and sets xvfb_pid. Without -noreset the server
# resets when its last client leaves, and refuses a game that connects meanwhile: the
# next game after one that ended, or the dialog after the game's window.
start_xvfb() {
    local size="$1" numberfile
    numberfile=$(mktemp)
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$numberfile" >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$numberfile" ] && break
        sleep 0.05
    done
    if [ ! -s "$numberfile" ]; then
        rm -f "$numberfile"
        echo "Xvfb did not start" >&2
        return 1
    fi
    export DISPLAY=":$(tr -d '\n' <"$numberfile")"
    rm -f "$numberfile"
    # The number comes as soon as the server listens; wait until it answers a client too,
    # so that a game started at once never finds the display missing on a loaded machine.
    for _ in $(seq 200); do
        xwininfo -root >/dev/null 2>&1 && return 0
        sleep 0.05
    done
    echo "Xvfb on $DISPLAY does not answer" >&2
    return 1
}

stop_xvfb() {
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
    [ -n "${xvfb_pid:-}" ] && wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
}

# start_game FOLDER ARGS...: the game in FOLDER (its output in $work/game-out.txt);
# sets game_pid and window, the game's visible window. A loaded machine can take a
# while to start the game: allow it 30 s.
start_game() {
    local folder="$1"
    shift
    (cd "$folder" && exec "$game" "$@" >"$work/game-out.txt" 2>&1) &
    game_pid=$!
    window=""
    for _ in $(seq 300); do
        window=$(xdotool search --onlyvisible --name "Kessomar II" 2>/dev/null | head -n 1 || true)
        [ -n "$window" ] && return 0
        kill -0 "$game_pid" 2>/dev/null || break
        sleep 0.1
    done
    cat "$work/game-out.txt" >&2
    fail "no window for kessomar2 $*"
}

# record_headless_replay FILE ARGS...: a replay recorded by the headless program (help, a
# new field, a shot at 350 degrees that flies and ends), with more of its options.
record_headless_replay() {
    local file="$1"
    shift
    mkdir -p "$work/recorded"
    "$headless" --dir "$work/recorded" --time 15:00:00.30 --record "$file" "$@" \
        --keys "F1 wait:1 x wait:1 Enter wait:1 A '350' Enter V '30' Enter Space wait:8" || [ $? -eq 2 ]
}

# stop_game: ends the game, whatever it is doing.
stop_game() {
    kill "$game_pid" 2>/dev/null || true
    wait "$game_pid" 2>/dev/null || true
    game_pid=""
}

# wait_for_game: waits (up to 10 s) for the game to end by itself, and sets status to its
# exit status; a game still running then is ended, and its status is that of the kill.
wait_for_game() {
    for _ in $(seq 100); do
        kill -0 "$game_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill "$game_pid" 2>/dev/null || true
    set +e
    wait "$game_pid"
    status=$?
    set -e
    game_pid=""
}

# type_keys KEY...: xdotool's keys into the window, key_delay (0.1) seconds apart. A key
# that ends the game may leave xdotool without a window for its release.
type_keys() {
    for key in "$@"; do
        xdotool key --window "$window" "$key" 2>/dev/null || true
        sleep "${key_delay:-0.1}"
    done
}

# The pictures the checks capture: capture_window FILE is the window's frame brought
# back to 640 x 480 (the window shows it at a whole-number scale), capture_screen WxH
# FILE the screen's top left WxH. Both keep what was captured in $work/captured.png.
capture_window() {
    import -window "$window" "$work/captured.png"
    convert "$work/captured.png" -filter point -resize 640x480! "$1"
}
capture_screen() {
    import -window root -crop "$1+0+0" +repage "$work/captured.png"
    cp "$work/captured.png" "$2"
}

# expect_picture WHAT EXPECTED SECONDS FUZZ CAPTURE...: captures (CAPTURE... FILE) every
# half second until the picture equals the PNG EXPECTED, pixel for pixel (FUZZ: how far a
# colour may be off, 0 for exactly); fails after SECONDS, keeping what was captured
# beside the test as TEST-WHAT.png. The last capture stays in $work/shown.png.
expect_picture() {
    local what="$1" expected="$2" seconds="$3" fuzz="$4" diff="" kept
    shift 4
    for _ in $(seq $((seconds * 2))); do
        "$@" "$work/shown.png"
        diff=$(compare -metric AE -fuzz "$fuzz" "$work/shown.png" "$expected" null: 2>&1 || true)
        [ "$diff" = "0" ] && return 0
        sleep 0.5
    done
    kept="$results/$test_name-${what// /-}.png"
    cp "$work/captured.png" "$kept"
    fail "$what: $diff pixels differ from the expected picture (the screen is in $kept)"
}

# expect_window WHAT EXPECTED [SECONDS]: the window shows the 640 x 480 PNG EXPECTED
# pixel for pixel within SECONDS (40).
expect_window() {
    expect_picture "$1" "$2" "${3:-40}" 0 capture_window
}

# The window against a headless host that plays red (the network tests).
# host_green_first ARGS...: the host, from a time of day at which green shoots first (in
# $start), with its recording, screen and state in $work/host.*; ARGS say how it hosts.
# Sets host_pid, and host_line to the first line it printed (its invitation or code).
host_green_first() {
    mkdir -p "$work/host" "$work/window" "$work/probe"
    for second in $(seq 10 59); do
        start="11:00:$second.00"
        "$headless" --dir "$work/probe" --time "$start" --keys "Enter" --idle 0.1 --state "$work/turn.json" ||
            [ $? -eq 2 ]
        grep -q '"turn": "G"' "$work/turn.json" && break
    done
    "$headless" --dir "$work/host" "$@" --time "$start" --keys Enter --idle 8 \
        --record "$work/host.kess2" --shot "$work/host.png" --state "$work/host.json" \
        >"$work/host-out.txt" 2>"$work/host-err.txt" &
    host_pid=$!
    for _ in $(seq 200); do
        [ -s "$work/host-out.txt" ] && break
        sleep 0.1
    done
    host_line=$(head -n 1 "$work/host-out.txt")
    [ -n "$host_line" ] || fail "the host printed no invitation: $(cat "$work/host-err.txt")"
}

# play_green_shot: green's shot typed into the window (started with start_game); the host
# ends its run on its own turn once its idle time has passed, and the window stops with
# it, at the same poll. Both recordings hold the same keys, the host's last screen is the
# window's game played back, and the window's recording is the one given back in
# $recording.
play_green_shot() {
    sleep 1
    type_keys a 4 5 Return v 3 0 Return space
    for _ in $(seq 300); do
        kill -0 "$host_pid" 2>/dev/null || break
        sleep 0.1
    done
    set +e
    wait "$host_pid"
    local host_status=$?
    set -e
    [ "$host_status" -eq 2 ] || fail "the host ended with $host_status: $(cat "$work/host-err.txt")"
    wait_for_game
    [ "$status" -eq 2 ] || fail "the window ended with $status: $(cat "$work/game-out.txt")"
    grep -q '"greenAngle": 45' "$work/host.json" || fail "the window's angle did not reach the host"
    grep -q '"greenVelocity": 30' "$work/host.json" || fail "the window's velocity did not reach the host"
    recording=$(ls "$replays"/*.kess2 | tail -n 1)
    diff <(grep -v '^#' "$work/host.kess2") <(grep -v '^#' "$recording") ||
        fail "the window's recording holds other keys than the host's"
    "$headless" --replay "$recording" --shot "$work/replayed.png" || [ $? -eq 2 ]
    cmp -s "$work/host.png" "$work/replayed.png" ||
        fail "the window's game played back ends on another screen than the host's"
}
