#!/usr/bin/env bash
# The temporary folder a replay is watched in goes on every way out that can run code:
# SIGTERM, SIGHUP, and the X server going away under the window.
. "$(dirname "$0")/window_lib.sh"
window_test "$@"
start_xvfb 1600x1200

mkdir "$work/game"
record_headless_replay "$work/headless.kess2"
{ grep -v -E '^[0-9]|^end ' "$work/headless.kess2"; for i in $(seq 20); do echo "$((i * 300000)) x"; done; } >"$work/long.kess2"
# The game's temporary folders, and nothing else, go here.
export TMPDIR="$work/tmp/game"
mkdir "$TMPDIR"
# watch_and_end COMMAND: a long replay watched in the window, ended by COMMAND.
watch_and_end() {
    start_game "$work/game" --replay "$work/long.kess2"
    for _ in $(seq 100); do
        [ -n "$(ls -A "$TMPDIR")" ] && break
        sleep 0.1
    done
    [ -n "$(ls -A "$TMPDIR")" ] || fail "no temporary folder for the replay"
    eval "$1"
    wait_for_game
    [ -z "$(ls -A "$TMPDIR")" ] || fail "after '$1' the replay's folder is left: $(ls -A "$TMPDIR")"
}
watch_and_end 'kill -TERM $game_pid'
[ $status -eq 143 ] || fail "SIGTERM during a replay ended with status $status"
watch_and_end 'kill -HUP $game_pid'
stop_xvfb
start_xvfb 800x600
watch_and_end 'stop_xvfb'
say "SIGTERM, SIGHUP and a display that goes leave no temporary folder behind"
