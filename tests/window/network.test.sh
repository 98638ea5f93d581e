#!/usr/bin/env bash
# The window joins a game hosted by the headless program and plays green's shot, typed
# into the window; the host follows it. Both recordings hold the same keys, the host's
# last screen is the window's game played back, and the window's title said what the
# network did.
. "$(dirname "$0")/window_lib.sh"
window_test "$@"
start_xvfb 1600x1200

host_green_first --host 127.0.0.1:0
start_game "$work/window" --join "$host_line"
play_green_shot
grep -q "network" "$work/game-out.txt" || fail "the window said nothing of the network: $(cat "$work/game-out.txt")"
say "the window joined a headless host at $start and played green's shot; both ended on the same game"
