#!/usr/bin/env bash
# The window's scaling, size, icon and screenshot key under Xvfb. Each scaling mode full
# screen at 1366x768 and in a 1000x700 window: the picture's size and place, pixel for
# pixel against the headless menu scaled by ImageMagick (whole numbers by point, fit and
# stretch from a whole-number blow-up scaled linearly, which plain linear scaling fails).
# Then the first window's size, its minimum size and icon, Ctrl+F5 / PrintScreen
# writing the headless program's PNG, never over a file already there, and Ctrl+F6
# cycling the scaling (Ctrl+F7, Ctrl+F8 the volume), kept for the next start.
# Xvfb has no window manager: the test does a manager's part itself, moving the window to
# the corner and, for full screen, giving it the whole screen.
. "$(dirname "$0")/window_lib.sh"
window_test "$@"

# place WIDTH HEIGHT: the window at the screen's corner, at this size.
place() {
    xdotool windowmove "$window" 0 0 windowsize "$window" "$1" "$2"
    sleep 0.8
}
geometry() {
    xwininfo -id "$window" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'
}
# expect_menu NAME SCREEN_WxH X Y WxH BLOWN_WxH: the screen shows the menu at X,Y
# in WxH, from the frame blown up by point to BLOWN_WxH (WxH itself for whole numbers)
# and scaled linearly from there. ImageMagick's linear scale rounds on its own: 1 % fuzz.
expect_menu() {
    local name="$1" screen="$2" x="$3" y="$4" size="$5" blown="$6"
    convert "$work/menu.png" -filter point -resize "$blown!" -interpolate bilinear \
        -interpolative-resize "$size!" "$work/picture.png"
    convert -size "$screen" xc:black "$work/picture.png" -geometry "+$x+$y" -composite "$work/expected.png"
    expect_picture "$name" "$work/expected.png" 5 1% capture_screen "$screen"
    say "$name: the menu at $x,$y in $size"
}

"$headless" --keys "" --idle 0.5 --shot "$work/menu.png" || [ $? -eq 2 ]
mkdir "$work/game"

start_xvfb 1366x768
# Full screen: the default fits, since 1x would leave 288 of the 768 rows unused.
for mode in default integer fit stretch; do
    args=(--fullscreen)
    [ $mode != default ] && args+=(--scale $mode)
    start_game "$work/game" "${args[@]}"
    place 1366 768
    case $mode in
        integer) expect_menu "full screen $mode" 1366x768 363 144 640x480 640x480 ;;
        default | fit) expect_menu "full screen $mode" 1366x768 171 0 1024x768 1280x960 ;;
        stretch) expect_menu "full screen $mode" 1366x768 0 0 1366x768 1920x960 ;;
    esac
    stop_game
done

# A window: whole numbers unless the player asks for more.
for mode in default integer fit stretch; do
    args=()
    [ $mode != default ] && args+=(--scale $mode)
    start_game "$work/game" "${args[@]}"
    if [ $mode = default ]; then
        # The first window: 90 % of 1366x768 holds no 2x.
        [ "$(geometry)" = 640x480 ] || fail "the first window is $(geometry), not 640x480"
        xprop -id "$window" WM_NORMAL_HINTS | grep -q "minimum size: 640 by 480" ||
            fail "the window has no minimum size of 640x480"
        say "the first window is 640x480, at least 640x480"
    fi
    place 1000 700
    case $mode in
        default | integer) expect_menu "window $mode" 1000x700 180 110 640x480 640x480 ;;
        fit) expect_menu "window $mode" 1000x700 33 0 933x700 1280x960 ;;
        stretch) expect_menu "window $mode" 1000x700 0 0 1000x700 1280x960 ;;
    esac
    [ $mode = fit ] || { stop_game; continue; }

    # Sharp: plain linear scaling from 640x480 is far from what the window shows.
    convert "$work/menu.png" -interpolate bilinear -interpolative-resize 933x700! "$work/blurred.png"
    convert -size 1000x700 xc:black "$work/blurred.png" -geometry +33+0 -composite "$work/blurred-screen.png"
    blurred=$(compare -metric AE -fuzz 1% "$work/shown.png" "$work/blurred-screen.png" null: 2>&1 || true)
    [ "$blurred" -gt 20000 ] || fail "fit looks like a plain linear scale ($blurred pixels apart)"
    say "fit is sharp: $blurred pixels differ from a plain linear scale"

    # A file of the first name is there already: the key takes the next, and leaves it.
    echo "not a screenshot" >"$work/game/kessomar2-0001.png"
    xdotool key --window "$window" ctrl+F5
    sleep 0.3
    title=$(xdotool getwindowname "$window")
    [ "$title" = "Kessomar II: saved kessomar2-0002.png" ] || fail "after Ctrl+F5 the title is \"$title\""
    xdotool key --window "$window" Print
    sleep 0.3
    [ "$(cat "$work/game/kessomar2-0001.png")" = "not a screenshot" ] || fail "a screenshot overwrote a file"
    for shot in kessomar2-0002.png kessomar2-0003.png; do
        cmp -s "$work/game/$shot" "$work/menu.png" || fail "$shot is not the headless screenshot"
    done
    say "Ctrl+F5 and PrintScreen wrote kessomar2-0002.png and -0003.png, the same files as headless"
    sleep 2.2
    title=$(xdotool getwindowname "$window")
    [ "$title" = "Kessomar II" ] || fail "two seconds on the title is still \"$title\""

    # The icon is the installed 64-pixel one.
    xprop -id "$window" -notype -f _NET_WM_ICON 32c _NET_WM_ICON >"$work/icon.txt"
    convert "$build/icons/kessomar2-64.png" -depth 8 rgba:"$work/icon.rgba"
    python3 - "$work/icon.txt" "$work/icon.rgba" <<'PY' || fail "the window's icon is not the installed one"
import sys
numbers = [int(n) for n in open(sys.argv[1]).read().split("=", 1)[1].replace(",", " ").split()]
data = open(sys.argv[2], "rb").read()
argb = [a << 24 | r << 16 | g << 8 | b for r, g, b, a in zip(*[iter(data)] * 4)]
# Fully transparent pixels may come back with any colour.
same = numbers[:2] == [64, 64] and all(
    x == y or (x >> 24 == 0 and y >> 24 == 0) for x, y in zip(numbers[2:], argb))
sys.exit(0 if same and len(numbers) == 2 + len(argb) else 1)
PY
    say "the window's icon is the installed 64x64 icon"

    # Smaller than the minimum (no window manager holds it here): shrunk linearly, every
    # row kept in the blend, rather than rows dropped.
    place 400 300
    expect_menu "window below the minimum" 400x300 0 0 400x300 640x480
    stop_game
done

# Ctrl+F6 cycles integer, fit and stretch in the running window, and Ctrl+F7 and Ctrl+F8
# step the volume; the title says so, the game sees none of them (the menu stays as it
# is), and the next start keeps both. An explicit --scale wins, and is not kept.
expect_title() {
    local title
    title=$(xdotool getwindowname "$window")
    [ "$title" = "$1" ] || fail "after $2 the title is \"$title\", not \"$1\""
}
start_game "$work/game"
place 1000 700
xdotool key --window "$window" ctrl+F6
sleep 0.5
expect_title "Kessomar II: scale fit" Ctrl+F6
expect_menu "window after Ctrl+F6" 1000x700 33 0 933x700 1280x960
xdotool key --window "$window" ctrl+F6
expect_menu "window after Ctrl+F6 twice" 1000x700 0 0 1000x700 1280x960
xdotool key --window "$window" ctrl+F8 ctrl+F8 ctrl+F8 ctrl+F7
sleep 0.3
expect_title "Kessomar II: volume 70" "Ctrl+F8 three times and Ctrl+F7"
stop_game
choices="$XDG_DATA_HOME/kessomar2/window-choices.txt"
[ "$(cat "$choices")" = "volume 70
scale stretch" ] || fail "the kept choices are: $(cat "$choices")"
start_game "$work/game"
place 1000 700
expect_menu "the next start" 1000x700 0 0 1000x700 1280x960
stop_game
start_game "$work/game" --scale integer --volume 20
place 1000 700
expect_menu "the next start with --scale integer" 1000x700 180 110 640x480 640x480
stop_game
grep -q "scale stretch" "$choices" && grep -q "volume 70" "$choices" || fail "the command line's choices were kept"
[ ! -e "$work/game/window-choices.txt" ] || fail "the choices landed in the game's folder"
say "Ctrl+F6 cycles the scaling and Ctrl+F7/F8 the volume, kept in the player's folder; --scale wins"
stop_xvfb

# On a large desktop the first window takes the largest whole number within 90 %: 3x.
start_xvfb 2600x2000
start_game "$work/game"
[ "$(geometry)" = 1920x1440 ] || fail "on 2600x2000 the first window is $(geometry), not 1920x1440"
say "on 2600x2000 the first window is 1920x1440"
stop_game
