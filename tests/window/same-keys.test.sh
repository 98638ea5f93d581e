#!/usr/bin/env bash
# A whole run in the window against the headless program from the same time of day: a
# calibration writes the same settings file, and keys typed into the window at the turn
# prompt end on the same screen, pixel for pixel.
. "$(dirname "$0")/window_lib.sh"
window_test "$@"
start_xvfb 1600x1200

# The keys whose poll matters (F10 counts clock ticks from the poll it comes at, Enter
# seeds the field with the time) go in a key script, handed out at the same polls as in
# the headless run. The rest are typed into the window while the game waits at a
# prompt, where the poll that takes them changes nothing.
start="10:00:00.00"
script="F10 wait:9 x wait:1 Enter"
mkdir "$work/window-run" "$work/headless-run"
"$headless" --dir "$work/headless-run" --time "$start" --idle 0.5 \
    --keys "$script wait:2 a '45' Enter v '30' Enter Space wait:12" --shot "$work/headless-end.png" || [ $? -eq 2 ]
start_game "$work/window-run" --time "$start" --keys "$script"
sleep 14   # the script: the calibration, its prompt, and the new field
key_delay=0.2 type_keys a 4 5 Return v 3 0 Return space
expect_window "after the same keys" "$work/headless-end.png" 30
stop_game
say "the same keys from $start end on the same screen as headless, pixel for pixel"
if ! cmp -s "$work/window-run/KESSMAR2.DAT" "$work/headless-run/KESSMAR2.DAT"; then
    cat -v "$work/window-run/KESSMAR2.DAT" "$work/headless-run/KESSMAR2.DAT" >&2
    fail "the calibration wrote other settings than headless (above: the window's, then headless)"
fi
say "the calibration wrote the same settings file as headless: $(tr -d '\r' <"$work/window-run/KESSMAR2.DAT" | xargs)"
