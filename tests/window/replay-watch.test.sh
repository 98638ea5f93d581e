#!/usr/bin/env bash
# A replay recorded headless, watched in the window with Tab held for a while: it ends on
# the headless screen, plays on live, and the window's own recording of it has the same
# keys.
. "$(dirname "$0")/window_lib.sh"
window_test "$@"
start_xvfb 1600x1200

mkdir "$work/game"
record_headless_replay "$work/headless.kess2" --shot "$work/headless-end.png"
start_game "$work/game" --replay "$work/headless.kess2"
recording=""
for _ in $(seq 100); do
    recording=$(ls "$replays"/*.kess2 2>/dev/null | tail -n 1 || true)
    [ -n "$recording" ] && break
    sleep 0.1
done
[ -n "$recording" ] || fail "watching a replay records nothing in $replays"
xdotool keydown --window "$window" Tab
sleep 2
xdotool keyup --window "$window" Tab
expect_window watched "$work/headless-end.png"
type_keys Escape y
wait_for_game
[ $status -eq 0 ] || fail "the watched replay, played on live, ended with status $status"
diff <(grep '^[0-9]' "$work/headless.kess2") <(grep '^[0-9]' "$recording" | head -n "$(grep -c '^[0-9]' "$work/headless.kess2")") >&2 ||
    fail "the window's recording of the replay has other keys (above)"
[ -s "$work/game-out.txt" ] && fail "watching a replay of this version said: $(cat "$work/game-out.txt")"
say "a headless replay watched in the window (Tab held 2 s) ends on the headless screen, then plays on live"
