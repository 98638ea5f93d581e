#!/usr/bin/env bash
# A whole session typed into the window (menu, help, a calibration, a game with edits, a
# hit, F2, a shot stopped with Enter, Esc Y) is recorded in the player's folder and played
# by the headless program, which must show the window's screens and end with the
# calibration of the window's settings file. tests/scenarios/window-session was recorded here (KESS_KEEP=1 keeps it).
. "$(dirname "$0")/window_lib.sh"
window_test "$@"
start_xvfb 1600x1200

# Waits (up to 60 s) until the newest recording holds the key (given as it writes it)
# the given number of times.
recording=""
wait_for_key() {
    local key="$1" times="${2:-1}"
    for _ in $(seq 600); do
        [ -z "$recording" ] && recording=$(ls "$replays"/*.kess2 2>/dev/null | tail -n 1 || true)
        [ -n "$recording" ] && [ "$(grep -cE "^[0-9]+ $key\$" "$recording")" -ge "$times" ] && return 0
        sleep 0.1
    done
    fail "the recording never showed the key $key $times times"
}
# The recording so far played headless, its screen (and state) idle seconds after the
# last key.
headless_screen_so_far() {
    local copy="$work/so-far.kess2" out="$1" idle="$2"
    cp "$recording" "$copy"
    "$headless" --replay "$copy" --idle "$idle" --shot "$out" --state "${out%.png}.json" 2>/dev/null || [ $? -eq 2 ] ||
        fail "the recording so far did not play headless"
}

# The keys whose poll matters (F10 counts clock ticks from its poll, Enter seeds the
# field with the time) come from the key script, which holds back typed keys until it is
# done; the rest are typed at the game's prompts. The field is then one where Red hits
# Green at 345 degrees, velocity 30.
mkdir "$work/window-run"
start_game "$work/window-run" --time 15:00:00.30 --keys "F10 wait:9 x wait:1 Enter"
wait_for_key Enter
type_keys F1
wait_for_key F1
type_keys x
wait_for_key x 2
type_keys a 3 4 5 Return v 3 0 Return space
wait_for_key Space
headless_screen_so_far "$work/hit.png" 15
grep -q '"redHits": 1' "$work/hit.json" || fail "Red's shot did not hit Green"
expect_window hit "$work/hit.png"
say "the window's hit, played headless from its recording, is the window's screen"
type_keys F2
wait_for_key F2
type_keys a 4 5 Return v 2 0 Return space
wait_for_key Space 2
sleep 1
type_keys Return
wait_for_key Enter 6
headless_screen_so_far "$work/stopped.png" 3
expect_window stopped "$work/stopped.png"
type_keys Escape
wait_for_key Esc
type_keys y
wait_for_game
[ $status -eq 0 ] || fail "Esc Y ended the recorded session with status $status"
grep -q "^end [0-9]* [0-9.e+-]* ended$" "$recording" || fail "the recording has no end line: $(tail -n 2 "$recording")"
say "the session is recorded in $replays ($(wc -c <"$recording") bytes, $(grep -c '^[0-9]' "$recording") keys)"

# The whole recording, played headless: as recorded to its end, the calibration's settings file.
mkdir "$work/headless-run"
"$headless" --dir "$work/headless-run" --replay "$recording" --state "$work/state.json" --tones "$work/tones.csv" \
    2>"$work/headless-err.txt" || fail "the session played headless ended with $?: $(cat "$work/headless-err.txt")"
[ -s "$work/headless-err.txt" ] && fail "the session played headless went another way: $(cat "$work/headless-err.txt")"
# A replay calibrates in a folder of its own (--dir is never written to): the window's
# settings file, loaded headless, must give the calibration the replay ended with.
[ -z "$(ls -A "$work/headless-run")" ] || fail "the replay wrote into its --dir: $(ls -A "$work/headless-run")"
"$headless" --dir "$work/window-run" --keys "Enter wait:0.5" --state "$work/loaded.json" >/dev/null 2>&1 ||
    [ $? -eq 2 ] || fail "the window's settings file did not load headless"
calibration() { grep -E '"(stepDivisorBase|loopsPerTick|maxPlanets|stepDivisorPerPlanet)"' "$1"; }
[ "$(calibration "$work/loaded.json")" = "$(calibration "$work/state.json")" ] ||
    fail "the window's calibration wrote other settings than its replay: $(cat -v "$work/window-run/KESSMAR2.DAT")"
grep -q "^[0-9.]*,450,0.002198" "$work/tones.csv" || fail "no launch sound in the replay's tones"
say "played headless, the session ends Esc Y as recorded, with the window's calibration"
