#!/usr/bin/env bash
# A replay recorded headless, watched in the window with Tab held for a while: it ends on
# the headless screen and plays on live. Only watched, it is not recorded; the player's
# first key after it begins the window's recording, which holds the replay's keys first.
. "$(dirname "$0")/window_lib.sh"
window_test "$@"
start_xvfb 1600x1200

mkdir "$work/game"
record_headless_replay "$work/headless.kess2" --shot "$work/headless-end.png"
start_game "$work/game" --replay "$work/headless.kess2"
# Tab for a second: the replay (idle stretches shortened) is still playing when it goes up.
xdotool keydown --window "$window" Tab
sleep 1
xdotool keyup --window "$window" Tab
expect_window watched "$work/headless-end.png"
# The replay is over when the title no longer names it.
for _ in $(seq 100); do
    [ "$(xdotool getwindowname "$window")" = "Kessomar II" ] && break
    sleep 0.1
done
[ "$(xdotool getwindowname "$window")" = "Kessomar II" ] || fail "the title still says $(xdotool getwindowname "$window")"
[ -z "$(ls -A "$replays" 2>/dev/null)" ] || fail "watching the replay recorded it: $(ls "$replays")"
type_keys Escape y
wait_for_game
[ $status -eq 0 ] || fail "the watched replay, played on live, ended with status $status"
recording=$(ls "$replays"/*.kess2 2>/dev/null | tail -n 1 || true)
[ -n "$recording" ] || fail "the game played on from the replay was not recorded"
keys=$(grep -c '^[0-9]' "$work/headless.kess2")
diff <(grep '^[0-9]' "$work/headless.kess2") <(grep '^[0-9]' "$recording" | head -n "$keys") >&2 ||
    fail "the window's recording does not begin with the replay's keys (above)"
[ "$(grep '^[0-9]' "$recording" | tail -n +$((keys + 1)) | cut -d' ' -f2 | tr '\n' ' ')" = "Esc y " ] ||
    fail "after the replay's keys the window's recording has: $(tail -n 3 "$recording")"
[ -s "$work/game-out.txt" ] && fail "watching a replay of this version said: $(cat "$work/game-out.txt")"
say "a headless replay watched in the window (Tab held 1 s) ends on the headless screen, then plays on live, recorded from the first key after it"
