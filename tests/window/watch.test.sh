#!/usr/bin/env bash
# Watching a replay in the window under Xvfb: the title names it with its place and
# length; an idle stretch (8 s of menu) is shortened; Space pauses (the clock and the
# screen stand still); Right and Left seek 10 s while paused (back: the game again from
# its start, at full speed); the replay ends on the headless program's screen, and nothing
# is recorded of it, not even by the viewer's keys just after its end.
. "$(dirname "$0")/window_lib.sh"
window_test "$@"
title() { xdotool getwindowname "$window" 2>/dev/null || true; }
# The replay's place in the title as seconds ("" when it names none).
place() {
    title | sed -nE 's/^Kessomar II: demo\.kess2 ([0-9]+):([0-9]{2}) .*/\1 \2/p' | awk '{print $1 * 60 + $2}'
}
# until_title SECONDS PATTERN: waits until the title matches the extended regex.
until_title() {
    local steps=$(($1 * 10))
    for _ in $(seq "$steps"); do
        title | grep -qE "$2" && return 0
        sleep 0.1
    done
    fail "the title never matched $2 in $1 s: \"$(title)\""
}

# The computer playing itself for a minute, after 8 s of menu.
"$headless" --time 10:00:00 --opponent both --keys "wait:8 Enter wait:60" --record "$work/demo.kess2" \
    --shot "$work/headless-end.png" >/dev/null || [ $? -eq 2 ]
length=$(awk '/^end / {print int($3)}' "$work/demo.kess2")
shown_length=$(printf '%d:%02d' $((length / 60)) $((length % 60)))

start_xvfb 1024x768
mkdir "$work/game"
SDL_AUDIODRIVER=dummy start_game "$work/game" --replay "$work/demo.kess2"
until_title 5 "^Kessomar II: demo\.kess2 0:0[0-9] / $shown_length\$"

# The 8 s of menu take 3 s and a little: the replay is past them within 6 s.
until_title 6 "^Kessomar II: demo\.kess2 0:(0[89]|[1-5][0-9]) / "
say "the title says \"$(title)\"; the idle menu is shortened"

xdotool key --window "$window" space
until_title 2 ", paused\$"
at=$(place)
capture_window "$work/paused-1.png"
sleep 1.5
capture_window "$work/paused-2.png"
[ "$(place)" = "$at" ] || fail "paused at $at s, the replay moved on to $(place) s"
[ "$(compare -metric AE "$work/paused-1.png" "$work/paused-2.png" null: 2>&1 || true)" = 0 ] ||
    fail "the screen changed while paused"
say "Space pauses at $at s: the clock and the screen stand still"

expect_place() {
    local want=$1 what=$2
    until_title 5 "^Kessomar II: demo\.kess2 [0-9]+:[0-9]{2} / $shown_length, paused\$"
    for _ in $(seq 50); do
        [ "$(place)" = "$want" ] && return 0
        sleep 0.1
    done
    fail "$what: the replay is at $(place) s, not $want s"
}
xdotool key --window "$window" Right Right
expect_place $((at + 20)) "Right twice"
capture_window "$work/forward.png"
[ "$(compare -metric AE "$work/forward.png" "$work/paused-1.png" null: 2>&1 || true)" != 0 ] ||
    fail "20 s on, the screen is still the same"
xdotool key --window "$window" Left
expect_place $((at + 10)) "Left"
say "paused, Right twice goes to $((at + 20)) s, Left back to $((at + 10)) s"

# On again, then past the end: the replay ends, the title is the game's again, and the
# screen is the headless program's. The Rights go on past the end, and a Space follows:
# meant for the viewer, they neither reach the game nor take over (which would record).
xdotool key --window "$window" space
until_title 2 "^Kessomar II: demo\.kess2 [0-9:]+ / $shown_length\$"
xdotool key --window "$window" --delay 80 Right Right Right Right Right Right Right Right Right Right space
until_title 10 "^Kessomar II\$"
expect_window "the replay's end" "$work/headless-end.png" 10
kill -TERM "$game_pid"
wait_for_game
[ $status -eq 143 ] || fail "SIGTERM after the replay ended with status $status"
[ -z "$(ls -A "$replays" 2>/dev/null)" ] || fail "watching recorded: $(ls "$replays")"
[ -s "$work/game-out.txt" ] && fail "the window said: $(cat "$work/game-out.txt")"
say "seeking past the end ends on the headless screen; the keys after the end reached nobody; nothing was recorded"
