#!/usr/bin/env bash
# The computer playing red in the window, from a time of day at which red starts: the title
# says so, and once its shot has flown, green's turn waits for a person, and the window
# shows what headless does. Both play with the settings file of a calibration (the one of
# same-keys.test.sh).
. "$(dirname "$0")/window_lib.sh"
window_test "$@"
start_xvfb 1600x1200

mkdir "$work/window-run" "$work/headless-run" "$work/probe"
"$headless" --dir "$work/headless-run" --time 10:00:00.00 --idle 0.5 \
    --keys "F10 wait:9 x wait:1 Enter wait:2 a '45' Enter v '30' Enter Space wait:12" || [ $? -eq 2 ]
cp "$work/headless-run/KESSMAR2.DAT" "$work/window-run/"
for second in $(seq 10 59); do
    start="11:00:$second.00"
    "$headless" --dir "$work/probe" --time "$start" --keys "Enter" --idle 0.1 --state "$work/turn.json" || [ $? -eq 2 ]
    grep -q '"turn": "R"' "$work/turn.json" && break
done
"$headless" --dir "$work/headless-run" --time "$start" --idle 0.5 --opponent red --level 5 \
    --keys "Enter wait:20" --shot "$work/headless-computer.png" || [ $? -eq 2 ]
start_game "$work/window-run" --time "$start" --keys "Enter" --opponent red --level 5
# A person's key on the computer's turn counts as its own: the title says who it plays.
expected="Kessomar II - the computer plays red (level 5)"
for _ in $(seq 50); do
    title=$(xdotool getwindowname "$window")
    [ "$title" = "$expected" ] && break
    sleep 0.1
done
[ "$title" = "$expected" ] || fail "the title is \"$title\", not \"$expected\""
say "the title says \"$title\""
expect_window "after the computer's shot" "$work/headless-computer.png" 40
stop_game
say "the computer's shot from $start ends on the same screen as headless, pixel for pixel"
