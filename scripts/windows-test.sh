#!/usr/bin/env bash
# The Windows build under Wine: builds it (scripts/windows-build.sh), runs its unit tests
# and scenarios (ctest, the programs under Wine), then holds kessomar2-headless.exe to the
# Linux program byte for byte (screens, state, tones, settings file and recordings of the
# scenario replays and the window tests' sessions), then the window under Xvfb (its size,
# the menu and a scripted shot against headless, the screenshot, scaling and volume keys,
# a watched replay paused and played to its end, the dialog of a fatal message), then
# the installer (a silent install and uninstall that leave nothing).
# Wine gets a folder of its own under a temporary folder, made once (wineboot is slow).
# Give the native build folder (default: build); the Windows one is build-windows. ctest
# runs it as the test windows-under-wine (label wine). KESS_KEEP=1 keeps the work folder.
set -euo pipefail
native="${1:-build}"
windows="${KESS_WINDOWS_BUILD:-build-windows}"
cd "$(dirname "$0")/.."
root=$PWD
native=$(cd "$native" && pwd)
work=$(mktemp -d)
xvfb_pid=""
game_pid=""
# The window tests' Xvfb and game helpers (start_xvfb, stop_xvfb, wait_for_game).
. tests/window/window_lib.sh
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
    [ -n "${game_pid:-}" ] && kill "$game_pid" 2>/dev/null || true
    [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null || true
    stop_xvfb
    if [ -n "${KESS_KEEP:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
fail() {
    echo "windows-test: $*" >&2
    exit 1
}

export WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
scripts/install-deps.sh --windows --test
echo "windows-test: preparing Wine's folder"
wineboot --init >/dev/null 2>&1
# No sound device here: Wine is told to have none, rather than trying ALSA at every start.
wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d "" /f >/dev/null 2>&1
wineserver -w

KESS_NATIVE_BUILD="$native" scripts/windows-build.sh -DKESS_WERROR=ON | tail -n 1
ninja -C "$native" kessomar2 kessomar2-headless >/dev/null
linux="$native/kessomar2-headless"
exe="$root/$windows/kessomar2-headless.exe"

echo "== the unit tests and scenarios under Wine"
# (The browser tests are the page's, whichever build lists them.)
ctest --test-dir "$windows" -j "$(( $(nproc) < 6 ? $(nproc) : 6 ))" -LE "window|browser|wine" --output-on-failure | tail -n 3

echo "== kessomar2-headless.exe against the Linux program"
# run_both NAME ARGS...: both programs in fresh folders of their own, every output kept;
# the folders must hold the same bytes, and the programs say the same (line ends aside).
run_both() {
    local name="$1" side
    shift
    for side in linux windows; do
        local d="$work/compare/$name-$side"
        mkdir -p "$d/dir"
        set +e
        if [ $side = linux ]; then
            "$linux" --dir "$d/dir" --shot "$d/screen.png" --state "$d/state.json" --tones "$d/tones.csv" \
                --record "$d/run.kess2" "$@" >"$d/output.txt" 2>&1
        else
            # Wine's own helpers may report their faults on the same stream: not the game's.
            wine "$exe" --dir "$d/dir" --shot "$d/screen.png" --state "$d/state.json" --tones "$d/tones.csv" \
                --record "$d/run.kess2" "$@" 2>&1 | tr -d '\r' | { grep -v '^wine: ' || true; } >"$d/output.txt"
            (exit "${PIPESTATUS[0]}")
        fi
        echo $? >"$d/status"
        set -e
    done
    # The folder's own path is in the recordings' comments of neither; the outputs name it.
    sed -i "s|$work/compare/$name-linux|FOLDER|g" "$work/compare/$name-linux/output.txt"
    sed -i "s|$work/compare/$name-windows|FOLDER|g" "$work/compare/$name-windows/output.txt"
    # Without the NATS client the Windows programs have no --relay row in their usage.
    sed -i '/^  --relay /d' "$work/compare/$name-linux/output.txt"
    if ! diff -r "$work/compare/$name-linux" "$work/compare/$name-windows" >"$work/diff.txt"; then
        head -n 20 "$work/diff.txt"
        fail "$name: kessomar2-headless.exe differs from the Linux program (above)"
    fi
    echo "windows-test: $name: the same $(find "$work/compare/$name-linux" -type f | wc -l) files, status $(cat "$work/compare/$name-linux/status")"
}
for scenario in tests/scenarios/*/; do
    run_both "$(basename "$scenario")" --replay "$scenario/replay.kess2"
done
# The window tests' sessions, as key scripts: a calibration and a game, the computer
# playing itself, and a replay's session.
run_both calibration --time 10:00:00.00 --idle 0.5 \
    --keys "F10 wait:9 x wait:1 Enter wait:2 a '45' Enter v '30' Enter Space wait:12"
run_both computer --time 11:00:10.00 --idle 0.5 --opponent both --level 5 --keys "Enter wait:40"
run_both replay-session --time 15:00:00.30 --idle 0.5 \
    --keys "F1 wait:1 x wait:1 Enter wait:1 A '350' Enter V '30' Enter Space wait:8"
run_both animation --time 15:00:00.30 --idle 0.5 --keys "Enter wait:1 V 3 0 Enter Space wait:6" \
    --apng "$work/ignored.png" --from 1 --to 3
n=0
for bad in "--level 9" "--keys Enterr" "--dir $work/missing" "--replay $root/tests/scenarios/README.md"; do
    n=$((n + 1))
    # shellcheck disable=SC2086
    run_both "bad-command-line-$n" $bad
done

echo "== a network game between kessomar2-headless.exe and the Linux program"
# net_game NAME HOST GUEST: HOST (linux or windows) hosts on loopback, GUEST joins; the
# computer plays both sides. Both sides' recordings, final screens and states are the same.
net_game() {
    local d="$work/net/$1" side
    mkdir -p "$d/host"
    run_side() {
        local program=("$linux")
        [ "$1" = windows ] && program=(wine "$exe")
        timeout 300 "${program[@]}" "${@:2}"
    }
    run_side "$2" --dir "$d/host" --host 127.0.0.1:0 --keys Enter --idle 60 --opponent red --time 11:00:00.00 \
        --record "$d/host.kess2" --shot "$d/host.png" --state "$d/host.json" >"$d/invitation.txt" 2>"$d/host.txt" &
    local host_pid=$! invitation=""
    for _ in $(seq 300); do
        invitation=$(head -n 1 "$d/invitation.txt" | tr -d '\r')
        [ -n "$invitation" ] && break
        sleep 0.1
    done
    [ -n "$invitation" ] || { kill $host_pid; cat "$d/host.txt"; fail "$1: the $2 host gave no invitation"; }
    set +e
    run_side "$3" --join "$invitation" --opponent green --idle 60 \
        --record "$d/guest.kess2" --shot "$d/guest.png" --state "$d/guest.json" >/dev/null 2>"$d/guest.txt"
    local guest_status=$?
    wait $host_pid
    local host_status=$?
    set -e
    [ $host_status -eq 2 ] && [ $guest_status -eq 2 ] ||
        { cat "$d/host.txt" "$d/guest.txt"; fail "$1: the game ended with status $host_status (host) and $guest_status (guest)"; }
    for side in host guest; do
        grep -E '^[0-9]+ ' "$d/$side.kess2" | tr -d '\r' >"$d/$side-keys.txt"
    done
    [ -s "$d/host-keys.txt" ] && cmp -s "$d/host-keys.txt" "$d/guest-keys.txt" && cmp -s "$d/host.png" "$d/guest.png" &&
        cmp -s "$d/host.json" "$d/guest.json" || fail "$1: the two sides played different games (see $d)"
    echo "windows-test: $1: the same game on both sides ($(wc -l <"$d/host-keys.txt") keys)"
}
net_game linux-hosts linux windows
net_game windows-hosts windows linux

echo "== the window under Wine and Xvfb"
game="$root/$windows/kessomar2.exe"
# The window's command line is the one of every system.
for words in "--help" "--level 9" "--scale huge" "--replay"; do
    set +e
    # shellcheck disable=SC2086
    linux_said=$("$native/kessomar2" $words 2>&1)
    linux_status=$?
    # (No --relay row there either.)
    linux_said=$(printf '%s\n' "$linux_said" | grep -v '^  --relay ')
    # shellcheck disable=SC2086
    windows_said=$(wine "$game" $words 2>&1 | tr -d '\r')   # the pipe fails as wine does
    windows_status=$?
    set -e
    [ "$linux_said" = "$windows_said" ] && [ $linux_status -eq "$windows_status" ] ||
        fail "kessomar2.exe $words says other than kessomar2 (status $windows_status, $linux_status): $windows_said"
done
echo "windows-test: kessomar2.exe answers --help and bad command lines as kessomar2 does"
start_xvfb 1920x1080
display=$DISPLAY
# start_window FOLDER ARGS...: the game in FOLDER; sets game_pid and window.
start_window() {
    local folder="$1"
    shift
    (cd "$folder" && DISPLAY=$display exec wine "$game" "$@" >"$work/out.txt" 2>&1) &
    game_pid=$!
    window=""
    for _ in $(seq 300); do
        window=$(DISPLAY=$display xdotool search --onlyvisible --name "^Kessomar II" 2>/dev/null | head -n 1 || true)
        [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || { cat "$work/out.txt"; fail "no window for $*"; }
}
stop_window() {
    kill "$game_pid" 2>/dev/null || true
    wait "$game_pid" 2>/dev/null || true
    game_pid=""
    wineserver -k 2>/dev/null || true
}
# same_screen NAME HEADLESS.png STEPS: waits up to STEPS half seconds for the window to show
# the headless screen (the window at its whole-number scale brought back to 640 x 480).
same_screen() {
    local name="$1" expected="$2" diff=""
    for _ in $(seq "$3"); do
        sleep 0.5
        DISPLAY=$display import -window "$window" "$work/window-$name.png"
        convert "$work/window-$name.png" -filter point -resize 640x480! "$work/window-$name-1x.png"
        diff=$(compare -metric AE "$work/window-$name-1x.png" "$expected" null: 2>&1 || true)
        [ "$diff" = "0" ] && return 0
    done
    cp "$work/window-$name.png" "/tmp/windows-test-$name.png"
    fail "the window differs from headless in $diff pixels ($name; see /tmp/windows-test-$name.png)"
}

mkdir -p "$work/window" "$work/headless"
"$linux" --dir "$work/headless" --keys "" --idle 0.5 --shot "$work/menu.png" || [ $? -eq 2 ]
start_window "$work/window" --dir "$work/window"
size=$(DISPLAY=$display xwininfo -id "$window" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
# 1920x1080: the largest whole-number scale within 90 % of the desktop is 2.
[ "$size" = "1280x960" ] || fail "the first window is $size, not 1280x960"
echo "windows-test: the window opens at 1280x960 (twice 640x480) on a 1920x1080 screen"
same_screen menu "$work/menu.png" 20
echo "windows-test: the window shows the menu pixel for pixel"
DISPLAY=$display xdotool key --window "$window" ctrl+F5 2>/dev/null
for _ in $(seq 50); do
    [ -s "$work/window/kessomar2-0001.png" ] && break
    sleep 0.1
done
sleep 0.3
cmp -s "$work/window/kessomar2-0001.png" "$work/menu.png" ||
    fail "Ctrl+F5 did not write the headless program's PNG of the menu as kessomar2-0001.png"
echo "windows-test: Ctrl+F5 writes kessomar2-0001.png, byte for byte the headless program's"
# Alt+Enter: the whole screen (the picture at 2x in its middle), and back to the window.
geometry_now() {
    DISPLAY=$display xwininfo -id "$window" 2>/dev/null | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'
}
DISPLAY=$display xdotool key --window "$window" alt+Return 2>/dev/null
for _ in $(seq 50); do
    [ "$(geometry_now)" = "1920x1080" ] && break
    sleep 0.1
done
[ "$(geometry_now)" = "1920x1080" ] || fail "Alt+Enter left the window at $(geometry_now), not the screen's 1920x1080"
sleep 0.5
DISPLAY=$display import -window "$window" "$work/full.png"
convert "$work/full.png" -crop 1280x960+320+60 +repage -filter point -resize 640x480! "$work/full-1x.png"
[ "$(compare -metric AE "$work/full-1x.png" "$work/menu.png" null: 2>&1 || true)" = "0" ] ||
    fail "full screen does not show the menu at 2x in the middle (see $work/full.png)"
DISPLAY=$display xdotool key --window "$window" alt+Return 2>/dev/null
for _ in $(seq 50); do
    [ "$(geometry_now)" = "1280x960" ] && break
    sleep 0.1
done
[ "$(geometry_now)" = "1280x960" ] || fail "a second Alt+Enter left the window at $(geometry_now), not 1280x960"
echo "windows-test: Alt+Enter shows the menu at 2x in the middle of the whole screen, and goes back"
# The window's own keys: Ctrl+F6 the next scaling (shown in full screen, where fit fills
# the screen's height that whole numbers leave), Ctrl+F7 and Ctrl+F8 the volume; each says
# so in the title, is kept in --dir's window-choices.txt, and never reaches the game.
title() { DISPLAY=$display xdotool getwindowname "$window" 2>/dev/null | tr -d '\r' || true; }
until_title() {
    for _ in $(seq $(($1 * 10))); do
        title | grep -qE "$2" && return 0
        sleep 0.1
    done
    fail "the title never matched $2 in $1 s: \"$(title)\""
}
# The width of what is not black in a capture of the window.
picture_width() {
    DISPLAY=$display import -window "$window" "$work/$1.png"
    convert "$work/$1.png" -trim -format '%w' info:
}
DISPLAY=$display xdotool key --window "$window" alt+Return 2>/dev/null
for _ in $(seq 50); do
    [ "$(geometry_now)" = "1920x1080" ] && break
    sleep 0.1
done
sleep 0.5
integer_width=$(picture_width full-integer)
DISPLAY=$display xdotool key --window "$window" ctrl+F6 2>/dev/null
until_title 5 "^Kessomar II: scale fit\$"
sleep 0.5
fit_width=$(picture_width full-fit)
# Fit scales 2.25 times where whole numbers give 2.
[ $((fit_width * 100)) -ge $((integer_width * 110)) ] ||
    fail "Ctrl+F6 left the picture $fit_width pixels wide (integer: $integer_width; see $work/full-fit.png)"
grep -qx "scale fit" "$work/window/window-choices.txt" 2>/dev/null ||
    fail "Ctrl+F6's choice is not kept in window-choices.txt"
DISPLAY=$display xdotool key --window "$window" ctrl+F6 ctrl+F6 alt+Return 2>/dev/null
until_title 5 "^Kessomar II: scale integer\$"
for _ in $(seq 50); do
    [ "$(geometry_now)" = "1280x960" ] && break
    sleep 0.1
done
echo "windows-test: Ctrl+F6 cycles the scaling (full screen: $integer_width pixels wide, then fit $fit_width) and keeps it"
DISPLAY=$display xdotool key --window "$window" ctrl+F7 ctrl+F7 ctrl+F8 ctrl+F7 2>/dev/null
until_title 5 "^Kessomar II: volume 30\$"
grep -qx "volume 30" "$work/window/window-choices.txt" ||
    fail "Ctrl+F7 and Ctrl+F8's volume is not kept in window-choices.txt"
same_screen volume-keys "$work/menu.png" 20
echo "windows-test: Ctrl+F7 and Ctrl+F8 set the volume (title and window-choices.txt), the menu unchanged"
DISPLAY=$display xdotool key --window "$window" Escape 2>/dev/null || true
wait_for_game
[ "$status" = 0 ] || { cat "$work/out.txt"; fail "Esc on the menu ended the game with status $status"; }
echo "windows-test: Esc ended the game with status 0"
# The run is recorded in the player's folder, and the Linux program plays it back.
recordings=("$WINEPREFIX"/drive_c/users/*/AppData/Roaming/kessomar2/replays/*.kess2)
[ ${#recordings[@]} -eq 1 ] && [ -f "${recordings[0]}" ] || fail "no recording in %APPDATA%\\kessomar2\\replays"
# Its one key is the Esc: the game never sees the screenshot, scaling and volume keys.
keys=$(grep -E '^[0-9]+ ' "${recordings[0]}" | cut -d' ' -f2 | tr '\n' ' ')
set +e
"$linux" --replay "${recordings[0]}" >/dev/null 2>&1
status=$?
set -e
[ "$keys" = "Esc " ] && [ $status -eq 0 ] ||
    fail "the window's recording holds the keys '$keys' and plays back with status $status"
echo "windows-test: the run is recorded in %APPDATA%\\kessomar2\\replays (Esc alone) and plays back on Linux"

# Watching a replay: the title names it with its place and length, Space pauses (the
# place and the screen stand still), and it ends on headless's screen, recording nothing.
"$linux" --dir "$work/headless" --time 15:00:00.30 --keys "wait:5 Enter wait:1 V 3 0 Enter Space wait:6" \
    --idle 0.5 --record "$work/demo.kess2" --shot "$work/demo-end.png" || [ $? -eq 2 ]
start_window "$work/window" --dir "$work/window" --replay "$work/demo.kess2"
until_title 5 "^Kessomar II: demo\\.kess2 [0-9]+:[0-9]{2} / 0:[0-9]{2}\$"
DISPLAY=$display xdotool key --window "$window" space 2>/dev/null
until_title 3 ", paused\$"
paused_title=$(title)
DISPLAY=$display import -window "$window" "$work/paused-1.png"
sleep 1.5
DISPLAY=$display import -window "$window" "$work/paused-2.png"
[ "$(title)" = "$paused_title" ] || fail "paused at \"$paused_title\", the replay moved on: \"$(title)\""
[ "$(compare -metric AE "$work/paused-1.png" "$work/paused-2.png" null: 2>&1 || true)" = 0 ] ||
    fail "the screen changed while the replay was paused"
DISPLAY=$display xdotool key --window "$window" space 2>/dev/null
until_title 20 "^Kessomar II\$"
same_screen replay-end "$work/demo-end.png" 20
stop_window
recordings=("$WINEPREFIX"/drive_c/users/*/AppData/Roaming/kessomar2/replays/*.kess2)
[ ${#recordings[@]} -eq 1 ] || fail "watching a replay recorded it: ${recordings[*]}"
echo "windows-test: a watched replay names itself in the title ($paused_title), pauses with Space and ends on headless's screen"

# A scripted shot: the keys whose poll matters in a key script, in the window and headless.
shot="Enter wait:1 V 3 0 Enter Space wait:6"
"$linux" --dir "$work/headless" --time 15:00:00.30 --keys "$shot" --idle 0.5 --shot "$work/shot.png" || [ $? -eq 2 ]
start_window "$work/window" --dir "$work/window" --time 15:00:00.30 --keys "$shot wait:60"
same_screen shot "$work/shot.png" 40
stop_window
echo "windows-test: a scripted shot ends on headless's screen, pixel for pixel"
# The title says which side the computer plays, so that nobody types its move by mistake.
start_window "$work/window" --dir "$work/window" --opponent green --level 2
until_title 5 "^Kessomar II - the computer plays green \\(level 2\\)\$"
stop_window
echo 'windows-test: the title says "Kessomar II - the computer plays green (level 2)"'

# A fatal message: the game copied away from its data folder finds no title picture and
# says so in a dialog as well. Return closes it and the game ends with status 1.
mkdir "$work/alone"
cp "$game" "$work/alone/"
(cd "$work/alone" && DISPLAY=$display exec wine ./kessomar2.exe --dir . >"$work/fatal.txt" 2>&1) &
game_pid=$!
dialog=""
for _ in $(seq 300); do
    for id in $(DISPLAY=$display xdotool search --onlyvisible --name "^Kessomar II$" 2>/dev/null); do
        geometry=$(DISPLAY=$display xwininfo -id "$id" 2>/dev/null |
                   awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}' || true)
        [ "$geometry" != "1280x960" ] && [ "$geometry" != "x" ] && dialog=$id
    done
    [ -n "$dialog" ] && break
    sleep 0.1
done
[ -n "$dialog" ] || { cat "$work/fatal.txt"; fail "no dialog for the missing title picture"; }
DISPLAY=$display import -window "$dialog" "$work/dialog.png" 2>/dev/null || true
DISPLAY=$display xdotool key --window "$dialog" Return 2>/dev/null || true
wait_for_game
if [ "$status" != 1 ] || ! tr -d '\r' <"$work/fatal.txt" | head -n 1 | grep -qx "Error loading KESSMAR2.GPH"; then
    cat "$work/fatal.txt"
    fail "the missing picture ended with status $status"
fi
echo "windows-test: a missing title picture shows its message in a dialog ($geometry), status 1"
wineserver -k 2>/dev/null || true

echo "== the installer under Wine"
drive="$WINEPREFIX/drive_c"
listing() {
    (cd "$drive" && find . -path ./windows -prune -o -path './users/*/Temp' -prune -o -print | sort)
    wine reg query 'HKLM\Software' /s 2>/dev/null | tr -d '\r' | grep -v '^$' | grep -i kess || true
}
listing >"$work/before.txt"
installer=$(ls "$windows"/kessomar2-*-windows-x64.exe)
wine "$installer" /S
wineserver -w
folder="$drive/Program Files/Kessomar II"
for file in kessomar2.exe kessomar2-headless.exe data/KessMar2.gph COPYING.txt README.txt Uninstall.exe; do
    [ -f "$folder/$file" ] || fail "the installer put no $file in Program Files\\Kessomar II"
done
[ -f "$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Kessomar II/Kessomar II.lnk" ] ||
    fail "the installer made no Start-menu entry"
wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kessomar II' >/dev/null 2>&1 ||
    fail "the installer registered no uninstaller"
set +e
wine "$folder/kessomar2-headless.exe" --keys "Enter wait:1" --idle 0.5 --shot "$work/installed.png" >/dev/null 2>&1
status=$?
set -e
"$linux" --keys "Enter wait:1" --idle 0.5 --shot "$work/linux-field.png" || [ $? -eq 2 ]
[ $status -eq 2 ] && cmp -s "$work/installed.png" "$work/linux-field.png" ||
    fail "the installed headless program did not find its title picture (status $status)"
echo "windows-test: the installer puts the programs, the picture and a Start-menu entry in place"
wine "$folder/Uninstall.exe" /S
# The uninstaller runs a copy of itself from the temporary folder, and returns at once.
for _ in $(seq 200); do
    [ -e "$folder" ] || break
    sleep 0.1
done
wineserver -w
listing >"$work/after.txt"
if ! diff "$work/before.txt" "$work/after.txt"; then
    fail "the uninstaller left the above behind"
fi
echo "windows-test: the uninstaller leaves nothing behind"
echo "windows-test: zip $(stat -c %s "$windows"/kessomar2-*-windows-x64.zip) bytes, installer $(stat -c %s "$installer") bytes"
