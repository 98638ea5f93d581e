#!/usr/bin/env bash
# Replays across hosts, with the real window under Xvfb: a whole session typed into the
# window (menu, help, a calibration, a game with edits, a hit, F2, a shot stopped with
# Enter, Esc Y) is recorded in the player's folder and played by the headless program,
# which must show the window's screens and write its settings file; then a replay
# recorded by the headless program is watched in the window (Tab held: fast) and must
# end on the headless screen; Esc leaves a replay, and another version says so.
set -euo pipefail
build="${1:-build}"
cd "$(dirname "$0")/.."
root=$(pwd)
headless="$root/$build/kessomar2-headless"
game="$root/$build/kessomar2"
work=$(mktemp -d)
export XDG_DATA_HOME="$work/data"
replays="$XDG_DATA_HOME/kessomar2/replays"
xvfb_pid=""
game_pid=""
. scripts/window-xvfb.sh
trap window_test_cleanup EXIT
fail() {
    echo "window-replay-test: $*"
    exit 1
}

start_xvfb 1600x1200
export DISPLAY=$display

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
# Waits (up to 40 s) until the window shows the PNG given, pixel for pixel.
wait_for_screen() {
    local expected="$1" what="$2" diff=""
    for _ in $(seq 80); do
        import -window "$window" "$work/window.png"
        convert "$work/window.png" -filter point -resize 640x480! "$work/window-1x.png"
        diff=$(compare -metric AE "$work/window-1x.png" "$expected" null: 2>&1 || true)
        [ "$diff" = "0" ] && return 0
        sleep 0.5
    done
    cp "$work/window.png" "/tmp/window-replay-test-$what.png"
    fail "$what: the window differs from headless in $diff pixels (see /tmp/window-replay-test-$what.png)"
}
# The recording so far played headless, its screen (and state) idle seconds after the
# last key.
headless_screen_so_far() {
    local copy="$work/so-far.kess2" out="$1" idle="$2"
    cp "$recording" "$copy"
    "$headless" --replay "$copy" --idle "$idle" --shot "$out" --state "${out%.png}.json" 2>/dev/null || [ $? -eq 2 ] ||
        fail "the recording so far did not play headless"
}
# The keys typed are checked in the recording; a key that ends the game may leave
# xdotool without a window for its release.
type_keys() {
    for key in "$@"; do
        xdotool key --window "$window" "$key" 2>/dev/null || true
        sleep 0.1
    done
}

# 1. The session in the window. The keys whose poll matters (F10 counts clock ticks from
# its poll, Enter seeds the field with the time) come from the key script, which holds
# back typed keys until it is done; the rest are typed at the game's prompts. The field
# is then one where Red hits Green at 345 degrees, velocity 30.
mkdir "$work/window-run"
(cd "$work/window-run" && exec "$game" --time 15:00:00.30 --keys "F10 wait:9 x wait:1 Enter" \
    >"$work/session-out.txt" 2>&1) &
game_pid=$!
window=$(xdotool search --sync --name "Kessomar II" | head -n 1)
wait_for_key Enter
type_keys F1
wait_for_key F1
type_keys x
wait_for_key x 2
type_keys a 3 4 5 Return v 3 0 Return space
wait_for_key Space
headless_screen_so_far "$work/hit.png" 15
grep -q '"redHits": 1' "$work/hit.json" || fail "Red's shot did not hit Green"
wait_for_screen "$work/hit.png" hit
echo "window-replay-test: the window's hit, played headless from its recording, is the window's screen"
type_keys F2
wait_for_key F2
type_keys a 4 5 Return v 2 0 Return space
wait_for_key Space 2
sleep 1
type_keys Return
wait_for_key Enter 6
headless_screen_so_far "$work/stopped.png" 3
wait_for_screen "$work/stopped.png" stopped
type_keys Escape
wait_for_key Esc
type_keys y
wait_for_game
[ $status -eq 0 ] || fail "Esc Y ended the recorded session with status $status"
grep -q "^end [0-9]* [0-9.e+-]* ended$" "$recording" || fail "the recording has no end line: $(tail -n 2 "$recording")"
echo "window-replay-test: the session is recorded in $replays ($(wc -c <"$recording") bytes, $(grep -c '^[0-9]' "$recording") keys)"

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
echo "window-replay-test: played headless, the session ends Esc Y as recorded, with the window's calibration"

# 2. A replay recorded headless, watched in the window with Tab held for a while: it
# ends on the headless screen, and the window's own recording of it has the same keys.
mkdir "$work/recorded"
"$headless" --dir "$work/recorded" --time 15:00:00.30 --record "$work/headless.kess2" --shot "$work/headless-end.png" \
    --keys "F1 wait:1 x wait:1 Enter wait:1 A '350' Enter V '30' Enter Space wait:8" || [ $? -eq 2 ]
before=$(ls "$replays" | wc -l)
"$game" --replay "$work/headless.kess2" >"$work/watch-out.txt" 2>&1 &
game_pid=$!
recording=""
for _ in $(seq 100); do
    [ "$(ls "$replays" | wc -l)" -gt "$before" ] && break
    sleep 0.1
done
recording=$(ls "$replays"/*.kess2 | tail -n 1)
window=$(xdotool search --sync --name "Kessomar II" | head -n 1)
xdotool keydown --window "$window" Tab
sleep 2
xdotool keyup --window "$window" Tab
wait_for_screen "$work/headless-end.png" watched
type_keys Escape y
wait_for_game
[ $status -eq 0 ] || fail "the watched replay, played on live, ended with status $status"
diff <(grep '^[0-9]' "$work/headless.kess2") <(grep '^[0-9]' "$recording" | head -n "$(grep -c '^[0-9]' "$work/headless.kess2")") ||
    fail "the window's recording of the replay has other keys (above)"
[ -s "$work/watch-out.txt" ] && fail "watching a replay of this version said: $(cat "$work/watch-out.txt")"
echo "window-replay-test: a headless replay watched in the window (Tab held 2 s) ends on the headless screen, then plays on live"

# 3. A replay of another version says so and plays on; Esc leaves it at once, and the
# window's recording of it says it was stopped.
sed '1s/program [^ ]*$/program 0.9.0/' "$work/headless.kess2" >"$work/old.kess2"
"$game" --replay "$work/old.kess2" >"$work/old-out.txt" 2>&1 &
game_pid=$!
window=$(xdotool search --sync --name "Kessomar II" | head -n 1)
sleep 1
type_keys Escape
wait_for_game
[ $status -eq 0 ] || fail "Esc during a replay ended with status $status"
grep -q "recorded by version 0.9.0" "$work/old-out.txt" || fail "no word of the other version: $(cat "$work/old-out.txt")"
stopped=$(ls "$replays"/*.kess2 | tail -n 1)
grep -q " stopped$" "$stopped" || fail "the recording of a replay left with Esc does not say stopped"
echo "window-replay-test: another version's replay says so and plays; Esc leaves it, status 0"

# 4. A replay that does not read is refused with its line, status 64, and no window.
printf 'kessomar2-replay format 1 program 1.0.0\ntime 25:00:00\n' >"$work/bad.kess2"
set +e
"$game" --replay "$work/bad.kess2" >"$work/bad-out.txt" 2>&1
status=$?
set -e
[ $status -eq 64 ] && grep -q "bad.kess2 line 2:" "$work/bad-out.txt" ||
    fail "a bad replay gave status $status and: $(cat "$work/bad-out.txt")"
echo "window-replay-test: a replay that does not read: $(cat "$work/bad-out.txt"), status 64"

# 5. The temporary folder a replay is watched in goes on every way out that can run
# code: SIGTERM, SIGHUP, and the X server going away under the window.
export TMPDIR="$work/tmp"
mkdir "$TMPDIR"
{ grep -v -E '^[0-9]|^end ' "$work/headless.kess2"; for i in $(seq 20); do echo "$((i * 300000)) x"; done; } >"$work/long.kess2"
watch_and_end() {
    "$game" --replay "$work/long.kess2" >/dev/null 2>&1 &
    game_pid=$!
    for _ in $(seq 100); do
        [ -n "$(ls -A "$TMPDIR")" ] && break
        sleep 0.1
    done
    [ -n "$(ls -A "$TMPDIR")" ] || fail "no temporary folder for the replay"
    xdotool search --sync --name "Kessomar II" >/dev/null
    eval "$1"
    wait_for_game
    [ -z "$(ls -A "$TMPDIR")" ] || fail "after '$1' the replay's folder is left: $(ls -A "$TMPDIR")"
}
watch_and_end 'kill -TERM $game_pid'
[ $status -eq 143 ] || fail "SIGTERM during a replay ended with status $status"
watch_and_end 'kill -HUP $game_pid'
kill "$xvfb_pid"
start_xvfb 800x600
export DISPLAY=$display
watch_and_end 'kill $xvfb_pid'
xvfb_pid=""
echo "window-replay-test: SIGTERM, SIGHUP and a display that goes leave no temporary folder behind"
