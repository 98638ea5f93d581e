#!/usr/bin/env bash
# The menu in the window shows the same pixels as the headless program, and Esc ends the
# game with status 0. There is no sound device here: the game must play on silently, and
# quietly. Nor can it keep a recording (a file stands where its folder should be): one
# line says so.
. "$(dirname "$0")/window_lib.sh"
window_test "$@"
start_xvfb 1600x1200

"$headless" --keys "" --idle 0.5 --shot "$work/headless.png" || [ $? -eq 2 ]
mkdir -p "$work/blocked"
touch "$work/blocked/kessomar2"
unset XDG_RUNTIME_DIR
export XDG_DATA_HOME="$work/blocked"
start_game "$work"
expect_window "the menu" "$work/headless.png"
say "the window shows the menu pixel for pixel"

type_keys Escape
wait_for_game
[ $status -eq 0 ] || { cat "$work/game-out.txt" >&2; fail "Esc on the menu ended the game with status $status"; }
say "Esc ended the game with status 0"
if grep -E "ALSA lib|XDG_RUNTIME_DIR" "$work/game-out.txt" >&2; then
    fail "library noise in the game's output (above)"
fi
if [ "$(cat "$work/game-out.txt")" != "kessomar2: this game is not recorded: cannot create $work/blocked/kessomar2/replays: Not a directory" ]; then
    cat "$work/game-out.txt" >&2
    fail "a recording that cannot be kept should be one line on stderr, not the above"
fi
say "without a folder for its recordings the game plays on and says so in one line"
