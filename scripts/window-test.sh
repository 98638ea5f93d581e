#!/usr/bin/env bash
# The real window under Xvfb: the menu shows the same pixels as the headless program,
# Esc ends the game with status 0, and without a display the game says it needs VGA.
# Then a whole run against the headless program from the same time of day: a calibration
# writes the same settings file, and keys typed into the window at the turn prompt end
# on the same screen, pixel for pixel; so does a shot of the computer playing red. Last,
# the scaling modes, the window's size and icon and the screenshot key
# (window-scaling-test.sh).
set -euo pipefail
build="${1:-build}"
cd "$(dirname "$0")/.."
work=$(mktemp -d)
# The game records every run in the player's folder: never the real one.
export XDG_DATA_HOME="$work/data"
xvfb_pid=""
game_pid=""
. scripts/window-xvfb.sh
trap window_test_cleanup EXIT

# Waits up to STEPS half seconds for the window to show $work/headless-NAME.png, then
# ends the game; fails the test, keeping the window's picture, when it never did.
until_same_screen() {
    local name=$1 steps=$2 what=$3 same=no diff=""
    for _ in $(seq "$steps"); do
        sleep 0.5
        DISPLAY=$display import -window "$window" "$work/window-$name.png"
        convert "$work/window-$name.png" -filter point -resize 640x480! "$work/window-$name-1x.png"
        diff=$(compare -metric AE "$work/window-$name-1x.png" "$work/headless-$name.png" null: 2>&1 || true)
        [ "$diff" = "0" ] && same=yes && break
    done
    kill "$game_pid" 2>/dev/null || true
    wait "$game_pid" 2>/dev/null || true
    game_pid=""
    if [ $same != yes ]; then
        cp "$work/window-$name.png" "/tmp/window-test-$name.png"
        echo "window-test: $what the window differs from headless in $diff pixels (see /tmp/window-test-$name.png)"
        exit 1
    fi
}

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

start_xvfb 1600x1200

# A fatal message with standard output going to a file: a dialog shows it too. The
# game copied away from its data folder finds no title picture.
mkdir "$work/alone"
cp "$build/kessomar2" "$work/alone/"
# The server resets when its last client leaves, and a client that connects meanwhile
# can be refused: a client of the test's own keeps it up between the window and the dialog.
DISPLAY=$display xev -root >/dev/null 2>&1 &
holder_pid=$!
(cd "$work/alone" && DISPLAY=$display exec ./kessomar2 >"$work/fatal.txt" 2>&1) &
game_pid=$!
# SDL names the dialog in UTF-8, which xdotool's search does not read: find it by type.
# A loaded machine can take a while to start the game: allow it 30 s.
dialog=""
for _ in $(seq 300); do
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
kill "$holder_pid" 2>/dev/null || true
wait "$holder_pid" 2>/dev/null || true
echo "window-test: a missing picture shows its message in a dialog, status 1"

# There is no sound device here: the game must play on silently, and quietly. Nor can it
# keep a recording (a file stands where its folder should be): one line says so.
mkdir -p "$work/blocked"
touch "$work/blocked/kessomar2"
(cd "$work" && env -u XDG_RUNTIME_DIR XDG_DATA_HOME="$work/blocked" DISPLAY=$display "$OLDPWD/$build/kessomar2" >"$work/out.txt" 2>&1) &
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
wait_for_game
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
if [ "$(cat "$work/out.txt")" != "kessomar2: this game is not recorded: cannot create $work/blocked/kessomar2/replays: Not a directory" ]; then
    echo "window-test: a recording that cannot be kept should be one line on stderr, not:"
    cat "$work/out.txt"
    exit 1
fi
echo "window-test: without a folder for its recordings the game plays on and says so in one line"

# The keys whose poll matters (F10 counts clock ticks from the poll it comes at, Enter
# seeds the field with the time) go in a key script, handed out at the same polls as in
# the headless run. The rest are typed into the window while the game waits at a
# prompt, where the poll that takes them changes nothing.
start="10:00:00.00"
script="F10 wait:9 x wait:1 Enter"
typed="a 4 5 Return v 3 0 Return space"
mkdir "$work/window-run" "$work/headless-run"
"$build/kessomar2-headless" --dir "$work/headless-run" --time "$start" --idle 0.5 \
    --keys "$script wait:2 a '45' Enter v '30' Enter Space wait:12" --shot "$work/headless-end.png" || [ $? -eq 2 ]
(cd "$work/window-run" && DISPLAY=$display exec "$OLDPWD/$build/kessomar2" --time "$start" --keys "$script" \
    >"$work/out.txt" 2>&1) &
game_pid=$!
window=$(DISPLAY=$display xdotool search --sync --name "Kessomar II" | head -n 1)
sleep 14   # the script: the calibration, its prompt, and the new field
for key in $typed; do
    DISPLAY=$display xdotool key --window "$window" "$key"
    sleep 0.2
done
until_same_screen end 40 "after the same keys"
echo "window-test: the same keys from $start end on the same screen as headless, pixel for pixel"
if ! cmp -s "$work/window-run/KESSMAR2.DAT" "$work/headless-run/KESSMAR2.DAT"; then
    echo "window-test: the calibration wrote other settings than headless:"
    cat -v "$work/window-run/KESSMAR2.DAT" "$work/headless-run/KESSMAR2.DAT" 2>&1
    exit 1
fi
echo "window-test: the calibration wrote the same settings file as headless: $(tr -d '\r' <"$work/window-run/KESSMAR2.DAT" | xargs)"

# The computer playing red in the window, from a time of day at which red starts: once its
# shot has flown, green's turn waits for a person, and the window shows what headless does.
for second in $(seq 10 59); do
    start="11:00:$second.00"
    "$build/kessomar2-headless" --time "$start" --keys "Enter" --idle 0.1 --state "$work/turn.json" || [ $? -eq 2 ]
    grep -q '"turn": "R"' "$work/turn.json" && break
done
"$build/kessomar2-headless" --dir "$work/headless-run" --time "$start" --idle 0.5 --opponent red --level 5 \
    --keys "Enter wait:20" --shot "$work/headless-computer.png" || [ $? -eq 2 ]
(cd "$work/window-run" && DISPLAY=$display exec "$OLDPWD/$build/kessomar2" --time "$start" --keys "Enter" \
    --opponent red --level 5 >"$work/out.txt" 2>&1) &
game_pid=$!
window=$(DISPLAY=$display xdotool search --sync --name "Kessomar II" | head -n 1)
# The title says who the computer plays, so that nobody fires its shot by mistake.
for _ in $(seq 50); do
    title=$(DISPLAY=$display xdotool getwindowname "$window")
    [ "$title" = "Kessomar II - the computer plays red (level 5)" ] && break
    sleep 0.1
done
[ "$title" = "Kessomar II - the computer plays red (level 5)" ] || { echo "window-test: the title is \"$title\""; exit 1; }
echo "window-test: the title says \"$title\""
until_same_screen computer 60 "after the computer's shot"
echo "window-test: the computer's shot from $start ends on the same screen as headless, pixel for pixel"

scripts/window-scaling-test.sh "$build"
