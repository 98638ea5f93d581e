#!/usr/bin/env bash
# scripts/play.sh from a fresh build folder under Xvfb: it builds the window game and none
# of the tests, and the game plays from the player's folder (it finds the settings file
# kept there, as its recording of the run shows), not from the source checkout.
set -euo pipefail
cd "$(dirname "$0")/.."
source tests/window/window_lib.sh
test_name=play-test
work=$(mktemp -d)
trap window_test_cleanup EXIT

export XDG_DATA_HOME="$work/data"
mkdir -p "$XDG_DATA_HOME/kessomar2"
printf ' 10.5 \r\n 5000 \r\n 7 \r\n 0 \r\n' >"$XDG_DATA_HOME/kessomar2/KESSMAR2.DAT"
start_xvfb 1024x768
# Esc at the menu ends the game at once.
KESS_PLAY_BUILD="$work/build" scripts/play.sh --keys Esc >"$work/play.txt" 2>&1 &
game_pid=$!
for _ in $(seq 1800); do
    kill -0 "$game_pid" 2>/dev/null || break
    sleep 0.1
done
wait_for_game
[ "$status" -eq 0 ] || { cat "$work/play.txt"; fail "play.sh ended with status $status"; }

[ -x "$work/build/kessomar2" ] || fail "play.sh did not build the game"
built_tests=$(find "$work/build/tests" -name '*_test' -type f 2>/dev/null | wc -l)
[ "$built_tests" -eq 0 ] || fail "play.sh built $built_tests test programs before the game"
recording=$(ls "$XDG_DATA_HOME"/kessomar2/replays/*.kess2 2>/dev/null | tail -n 1)
[ -n "$recording" ] || fail "the game recorded nothing in the player's folder"
grep -qF 'settings " 10.5 \r\n 5000 \r\n 7 \r\n 0 \r\n"' "$recording" ||
    fail "the game did not play from the player's folder: $(grep '^settings' "$recording")"
echo "play-test: play.sh built the game alone and played from the player's folder"
