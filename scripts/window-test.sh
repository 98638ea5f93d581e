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

# No display at all: the game's own message and a non-zero status.
set +e
out=$(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$OLDPWD/$build/kessomar2" 2>/dev/null)
status=$?
set -e
if [ "$out" != "Error:  Requires Color VGA" ] || [ $status -eq 0 ]; then
    echo "window-test: without a display expected the VGA message and a failure, got status $status: $out"
    exit 1
fi
echo "window-test: no display -> \"$out\", status $status"

. scripts/window-xvfb.sh
start_xvfb 1600x1200

# There is no sound device here: the game must play on silently.
(cd "$work" && DISPLAY=$display exec "$OLDPWD/$build/kessomar2" >"$work/out.txt" 2>&1) &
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

# The game may be gone before xdotool has sent the key's release.
DISPLAY=$display xdotool key --window "$window" Escape 2>/dev/null || true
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
