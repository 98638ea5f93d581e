#!/usr/bin/env bash
# The real window under Xvfb: the menu shows the same pixels as the headless program,
# Esc ends the game with status 0, and without a display the game says it needs VGA.
set -euo pipefail
build="${1:-build}"
cd "$(dirname "$0")/.."
work=$(mktemp -d)
xvfb_pid=""
game_pid=""
cleanup() {
    [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# No display at all: the game's own message, why, a non-zero status, and nothing from
# the libraries on stderr.
set +e
out=$(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u XDG_RUNTIME_DIR \
      "$OLDPWD/$build/kessomar2" 2>"$work/err.txt")
status=$?
set -e
expected="Error:  Requires Color VGA
No display was found; kessomar2-headless runs the game without one."
if [ "$out" != "$expected" ] || [ $status -eq 0 ] || [ -s "$work/err.txt" ]; then
    echo "window-test: without a display expected the VGA message and a failure, got status $status: $out"
    cat "$work/err.txt"
    exit 1
fi
echo "window-test: no display -> \"$out\", status $status"

display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do
    DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
done

# A fatal message with standard output going to a file: a dialog shows it too. The
# game copied away from its data folder finds no title picture.
mkdir "$work/alone"
cp "$build/kessomar2" "$work/alone/"
(cd "$work/alone" && DISPLAY=$display exec ./kessomar2 >"$work/fatal.txt" 2>&1) &
game_pid=$!
# SDL names the dialog in UTF-8, which xdotool's search does not read: find it by type.
dialog=""
for _ in $(seq 100); do
    for id in $(DISPLAY=$display xwininfo -root -tree 2>/dev/null | awk '/"Kessomar II"/ {print $1}'); do
        if DISPLAY=$display xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q DIALOG; then
            dialog=$id
        fi
    done
    [ -n "$dialog" ] && break
    sleep 0.1
done
if [ -z "$dialog" ]; then
    echo "window-test: no dialog for the missing title picture"
    cat "$work/fatal.txt"
    exit 1
fi
DISPLAY=$display xdotool key --window "$dialog" Return 2>/dev/null
set +e
wait "$game_pid"
status=$?
set -e
game_pid=""
if [ $status -ne 1 ] || ! head -n 1 "$work/fatal.txt" | grep -qx "Error loading KESSMAR2.GPH"; then
    echo "window-test: the missing picture ended with status $status and:"
    cat "$work/fatal.txt"
    exit 1
fi
echo "window-test: a missing picture shows its message in a dialog, status 1"

# There is no sound device here: the game must play on silently, and quietly.
(cd "$work" && env -u XDG_RUNTIME_DIR DISPLAY=$display "$OLDPWD/$build/kessomar2" >"$work/out.txt" 2>&1) &
game_pid=$!
window=""
for _ in $(seq 100); do
    window=$(DISPLAY=$display xdotool search --name "Kessomar II" 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && break
    sleep 0.1
done
if [ -z "$window" ]; then
    echo "window-test: no window appeared"
    cat "$work/out.txt"
    exit 1
fi
sleep 1.5
DISPLAY=$display import -window "$window" "$work/window.png"
"$build/kessomar2-headless" --keys "" --idle 0.5 --shot "$work/headless.png" || [ $? -eq 2 ]
# The window shows the frame at a whole-number scale: bring it back to 640 x 480.
convert "$work/window.png" -filter point -resize 640x480! "$work/window-1x.png"
diff=$(compare -metric AE "$work/window-1x.png" "$work/headless.png" null: 2>&1 || true)
if [ "$diff" != "0" ]; then
    cp "$work/window.png" /tmp/window-test-window.png
    echo "window-test: the window differs from the headless screen in $diff pixels (see /tmp/window-test-window.png)"
    exit 1
fi
echo "window-test: the window shows the menu pixel for pixel"

DISPLAY=$display xdotool key --window "$window" Escape
for _ in $(seq 50); do
    kill -0 "$game_pid" 2>/dev/null || break
    sleep 0.1
done
set +e
wait "$game_pid"
status=$?
set -e
game_pid=""
if [ $status -ne 0 ]; then
    echo "window-test: Esc on the menu ended the game with status $status"
    cat "$work/out.txt"
    exit 1
fi
echo "window-test: Esc ended the game with status 0"
if grep -E "ALSA lib|XDG_RUNTIME_DIR" "$work/out.txt"; then
    echo "window-test: library noise in the game's output (above)"
    exit 1
fi
