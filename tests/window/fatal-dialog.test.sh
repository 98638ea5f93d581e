#!/usr/bin/env bash
# A fatal message with standard output going to a file: a dialog shows it too, and Enter
# on it ends the game with status 1. The game copied away from its data folder finds no
# title picture.
. "$(dirname "$0")/window_lib.sh"
window_test "$@"
start_xvfb 1600x1200

mkdir "$work/alone"
cp "$game" "$work/alone/"
(cd "$work/alone" && exec ./kessomar2 >"$work/fatal.txt" 2>&1) &
game_pid=$!
# SDL names the dialog in UTF-8, which xdotool's search does not read: find it by type.
# A loaded machine can take a while to start the game: allow it 30 s.
dialog=""
for _ in $(seq 300); do
    for id in $(xwininfo -root -tree 2>/dev/null | awk '/"Kessomar II"/ {print $1}'); do
        if xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q DIALOG; then
            dialog=$id
        fi
    done
    [ -n "$dialog" ] && break
    sleep 0.1
done
if [ -z "$dialog" ]; then
    cat "$work/fatal.txt" >&2
    fail "no dialog for the missing title picture"
fi
xdotool key --window "$dialog" Return 2>/dev/null
wait_for_game
if [ $status -ne 1 ] || ! head -n 1 "$work/fatal.txt" | grep -qx "Error loading KESSMAR2.GPH"; then
    cat "$work/fatal.txt" >&2
    fail "the missing picture ended with status $status and the output above"
fi
say "a missing picture shows its message in a dialog, status 1"
