#!/usr/bin/env bash
# Records what both programs show for a fixed set of runs, so that two builds can be
# compared: every screen, state dump, tone log, settings file, recording and animated
# picture a run leaves, its standard output and error, and its exit status.
#
#   scripts/session-compare.sh BUILD OUT      # run BUILD's programs, write OUT/CASE/...
#   scripts/session-compare.sh --diff A B     # list what differs between two such folders
#
# Each case runs in OUT/CASE/work as its current folder, with HOME, XDG_DATA_HOME and
# TMPDIR inside OUT/CASE, so that nothing outside is read or written and a temporary
# folder left behind shows. The window program runs without a display: only cases that
# end before a window would open (option errors, --help, --version, replays that do not
# read) are run with it. Messages are recorded with the build and work paths replaced by
# BUILD and WORK, and temporary names by TMP, so that two builds' folders compare.
set -u

if [ "${1:-}" = "--diff" ]; then
    [ $# -eq 3 ] || { echo "usage: $0 --diff BEFORE AFTER" >&2; exit 64; }
    before=$2 after=$3
    # Binary files (pictures) are named; text files show their lines.
    if diff -r --no-dereference "$before" "$after" >/dev/null; then
        echo "no differences"
        exit 0
    fi
    diff -r --no-dereference "$before" "$after" | sed -e "s|$before|BEFORE|g" -e "s|$after|AFTER|g"
    echo
    echo "cases that differ:"
    diff -rq --no-dereference "$before" "$after" | grep -oE "($before|$after)/[^/: ]+" | sed -E "s|^($before\|$after)/||" | sort -u |
        sed 's/^/  /'
    exit 1
fi

[ $# -eq 2 ] || { echo "usage: $0 BUILD OUT | --diff BEFORE AFTER" >&2; exit 64; }
build=$(cd "$1" && pwd) || exit 64
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$2" && out=$(cd "$2" && pwd) || exit 64
headless=$build/kessomar2-headless
window=$build/kessomar2
[ -x "$headless" ] && [ -x "$window" ] || { echo "$0: no kessomar2-headless and kessomar2 in $build" >&2; exit 64; }
rm -rf "${out:?}"/*

fixtures=$out/.fixtures
mkdir -p "$fixtures"
# fixture NAME KEYS: a replay recorded in a fresh folder of its own.
fixture() {
    mkdir -p "$fixtures/$1.folder"
    "$headless" --dir "$fixtures/$1.folder" --time 10:00:00 --keys "$2" --record "$fixtures/$1.kess2" >/dev/null 2>&1
}
# A replay that ends with Esc at the menu, one whose F10 calibrates, one that does not read.
fixture esc "wait:1 Esc"
fixture f10 "F10 wait:8 x wait:1"
printf 'kessomar2-replay format 1 program 1.0.0\ntime 25:00:00\n' > "$fixtures/bad.kess2"
printf ' 10.5 \r\n 5000 \r\n 7 \r\n 0 \r\n' > "$fixtures/other.DAT"
# A replay cut short (no end line): it plays its keys, then --idle seconds.
fixture cut "wait:1 F1"
sed -i '/^end /d' "$fixtures/cut.kess2"
# A long replay to be stopped: a game and a new field (F2) every 100 polls, some seconds
# of real time within a replay's week of play.
{ grep -v -E '^[0-9]|^end ' "$fixtures/cut.kess2"; echo "1 Enter"; for i in $(seq 1 30000); do echo "$((i * 100 + 1)) F2"; done; } > "$fixtures/long.kess2"
long=$(printf 'x%.0s' $(seq 300))
digits=$(printf '1%.0s' $(seq 3000))

# run CASE PROGRAM SETUP ARGS...: the program in the case's work folder; SETUP is a shell
# snippet run there first (making folders, copying fixtures). With signal=SIG after=S set,
# the program gets that signal after S seconds (the status is then timeout's 124).
run() {
    local name=$1 program=$2 setup=$3
    shift 3
    local dir=$out/$name
    mkdir -p "$dir/work" "$dir/home/data" "$dir/tmp"
    (cd "$dir/work" && eval "$setup")
    printf '%q ' "$program" "$@" | sed -e "s|$build|BUILD|g" -e "s|$fixtures|FIXTURES|g" > "$dir/command"
    echo >> "$dir/command"
    (
        cd "$dir/work" || exit 99
        env -u DISPLAY -u WAYLAND_DISPLAY HOME="$dir/home" XDG_DATA_HOME="$dir/home/data" TMPDIR="$dir/tmp" \
            SDL_AUDIODRIVER=dummy timeout ${signal:+-s $signal} "${after:-120}" "$build/$program" "$@" \
            >"$dir/stdout.raw" 2>"$dir/stderr.raw"
        echo $? > "$dir/status"
    ) 2>/dev/null
    for stream in stdout stderr; do
        sed -E -e "s|$dir/work|WORK|g" -e "s|$dir/tmp|TMPDIR|g" -e "s|$build|BUILD|g" -e "s|$fixtures|FIXTURES|g" \
            -e 's|kessomar2-replay-([0-9]+-)?[A-Za-z0-9]{6}|kessomar2-replay-TMP|g' "$dir/$stream.raw" > "$dir/$stream"
        rm "$dir/$stream.raw"
    done
    # What a run leaves in the temporary folder (it should leave nothing).
    (cd "$dir/tmp" && find . -mindepth 1 | sed -E 's|kessomar2-replay-([0-9]+-)?[A-Za-z0-9]{6}|kessomar2-replay-TMP|' | sort) > "$dir/tmp-left"
    rm -rf "$dir/tmp"
    # The window's own recordings carry the local time of day: keep their keys and end.
    if [ -d "$dir/home/data/kessomar2/replays" ]; then
        for f in "$dir/home/data/kessomar2/replays"/*; do
            [ -f "$f" ] && grep -v '^time ' "$f" > "$dir/window-recording.kess2"
        done
    fi
    rm -rf "$dir/home"
}

h=kessomar2-headless
w=kessomar2

# Key scripts: the menu, the help page, a round played by keys, a whole round of the
# computer against itself, the calibration in a folder of its own, a key file.
run menu $h '' --time 15:00:00.30 --keys "wait:1" --shot screen.png --state state.json --tones tones.csv
run help-page $h '' --time 15:00:00.30 --keys "F1 wait:1" --shot screen.png --state state.json
run round-keys $h '' --time 15:00:00.30 \
    --keys "Enter wait:1 a '45' Enter v '30' Enter Space wait:12 a '30' Enter v '40' Enter Space wait:12 shot:mid.png" \
    --shot screen.png --state state.json --tones tones.csv
run round-computer $h '' --time 09:12:00 --opponent both --level 5 --keys "Enter wait:120" \
    --shot screen.png --state state.json --tones tones.csv
run round-computer-level1 $h '' --time 21:00:00 --opponent red --level 1 \
    --keys "Enter wait:20 a '20' Enter v '25' Enter Space wait:20" --shot screen.png --state state.json
run calibration-dir $h 'mkdir game' --dir game --time 08:00:00 --keys "F10 wait:8 x wait:1" \
    --shot screen.png --state state.json --tones tones.csv
run calibration-over-settings $h 'mkdir game && cp "$fixtures/other.DAT" game/KessMar2.DAT' \
    --dir game --time 08:00:00 --keys "F10 wait:8 x wait:1" --shot screen.png
run keys-file $h "printf 'Enter # play\\nwait:1 a 4 5 Enter\\n' > keys.txt" --keys-file keys.txt --keys "wait:1" \
    --shot screen.png --state state.json
run script-shots $h '' --keys "wait:1 shot:a.png state:a.json F1 wait:1 shot:b.png" --idle 0
run esc-y $h '' --keys "Esc" --state state.json

# The scenario replays, in a temporary folder and in --dir.
for scenario in "$root"/tests/scenarios/*/; do
    s=$(basename "$scenario")
    run "replay-$s" $h "cp '$scenario/replay.kess2' ." --replay replay.kess2 \
        --shot screen.png --state state.json --tones tones.csv
    run "replay-dir-$s" $h "cp '$scenario/replay.kess2' . && mkdir game" --replay replay.kess2 --dir game \
        --shot screen.png
done

# Recording, then playing the recording; an animated picture, whole and a part of it.
run record $h '' --time 15:00:00.30 --keys "Enter wait:1 V 3 0 Enter Space wait:6" --record game.kess2 \
    --shot screen.png --tones tones.csv
run replay-of-record $h "cp ../../record/work/game.kess2 ." --replay game.kess2 --shot screen.png --tones tones.csv
run apng $h '' --time 15:00:00.30 --keys "Enter wait:1 V 3 0 Enter Space wait:6" --apng run.png
run apng-part $h "cp ../../record/work/game.kess2 ." --replay game.kess2 --apng part.png --from 1.5 --to 6
run record-window-keys $h '' --time 12:00:00 --opponent green --keys "Enter wait:30" --record game.kess2

# Replays that end with Esc, or calibrate, or do not read.
run replay-esc-idle0 $h "cp '$fixtures/esc.kess2' ." --replay esc.kess2 --idle 0 --state state.json
run keys-esc-idle0 $h '' --time 10:00:00 --keys "wait:1 Esc" --idle 0 --state state.json
run replay-f10 $h "cp '$fixtures/f10.kess2' ." --replay f10.kess2 --shot screen.png
run replay-f10-dir $h "cp '$fixtures/f10.kess2' . && mkdir game" --replay f10.kess2 --dir game --shot screen.png
run replay-f10-dir-own-settings $h "cp '$root/tests/scenarios/calibration-then-game/replay.kess2' . && mkdir game &&
    printf ' 50 \\r\\n 3 \\r\\n 3 \\r\\n 1 \\r\\n' > game/KESSMAR2.DAT" --replay replay.kess2 --dir game --shot screen.png
run replay-dir-other-settings $h "cp '$fixtures/f10.kess2' . && mkdir game && cp '$fixtures/other.DAT' game/KESSMAR2.DAT" \
    --replay f10.kess2 --dir game
run replay-bad $h "cp '$fixtures/bad.kess2' ." --replay bad.kess2
run replay-cut $h "cp '$fixtures/cut.kess2' ." --replay cut.kess2 --idle 2 --shot screen.png

# Signals during a watched replay: its temporary folder must go (see tmp-left).
signal=TERM after=1 run signal-term-replay $h "cp '$fixtures/long.kess2' ." --replay long.kess2
signal=HUP after=1 run signal-hup-replay $h "cp '$fixtures/long.kess2' ." --replay long.kess2

# The window without a display: a replay is placed, then the window cannot open.
run window-replay-no-display $w "cp '$fixtures/esc.kess2' ." --replay esc.kess2
run window-replay-dir-no-display $w "cp '$fixtures/f10.kess2' . && mkdir game" --replay f10.kess2 --dir game
run window-no-display $w 'mkdir game' --dir game --time 10:00:00 --keys "wait:1"
run window-user-dir-no-display $w '' --user-dir

# Output paths that cannot be written.
run out-long-shot $h '' --keys "wait:1" --shot "$long.png"
run out-long-state $h '' --keys "wait:1" --state "$long.json"
run out-long-tones $h '' --keys "wait:1" --tones "$long.csv"
run out-long-record $h '' --keys "wait:1" --record "$long.kess2"
run out-long-apng $h '' --keys "wait:1" --apng "$long.png"
run out-missing-folder $h '' --keys "wait:1" --shot no/such/screen.png
run out-shot-is-folder $h 'mkdir s.png' --keys "wait:1" --shot s.png
run out-script-shot-long $h '' --keys "wait:1 shot:$long.png"
run out-script-shot-missing $h '' --keys "wait:1 shot:no/such/a.png state:no/such/a.json"
run dir-loop $h 'ln -s loop loop' --dir loop --keys "wait:1"
run dir-loop-below $h 'ln -s loop loop' --dir loop/x --keys "wait:1"
run dir-long $h '' --dir "$long" --keys "wait:1"

# Bad command lines, for both programs where both take the option.
bad() {
    local name=$1 setup=$2
    shift 2
    run "bad-$name-headless" $h "$setup" "$@"
    run "bad-$name-window" $w "$setup" "$@"
}
bad unknown '' --nonsense
bad argument '' plain
bad dash '' -x
bad needs-value-dir '' --dir
bad needs-value-time '' --time
bad needs-value-keys '' --keys
bad needs-value-replay '' --replay
bad needs-value-level '' --level
bad time-word '' --time noon
bad time-range '' --time 24:00:00
bad time-digits '' --time "$digits"
bad time-newline '' --time $'12:00\n:00'
bad time-control '' --time $'1\e[31m2'
bad level-range '' --level 9
bad level-long '' --level "$digits"
bad opponent-word '' --opponent blue
bad opponent-newline '' --opponent $'red\ngreen'
bad dir-missing '' --dir no-such-folder
bad dir-file 'touch f' --dir f
bad dir-empty '' --dir ""
bad dir-loop 'ln -s loop loop' --dir loop
bad dir-long '' --dir "$long"
bad keys-token '' --keys "Enter nokey"
bad keys-long '' --keys "$digits"
bad keys-control '' --keys $'Enter \x01\x02'
bad keys-quote '' --keys "'open"
bad keys-wait '' --keys "wait:99999"
bad keys-shot '' --keys "shot:a.png"
bad replay-missing '' --replay no-such.kess2
bad replay-bad "cp '$fixtures/bad.kess2' ." --replay bad.kess2
bad replay-folder 'mkdir r' --replay r
bad replay-empty '' --replay ""
bad replay-keys "cp '$fixtures/esc.kess2' ." --replay esc.kess2 --keys Enter
bad replay-time "cp '$fixtures/esc.kess2' ." --replay esc.kess2 --time 10:00:00
bad replay-opponent "cp '$fixtures/esc.kess2' ." --replay esc.kess2 --opponent red
bad replay-dir-other "cp '$fixtures/f10.kess2' . && mkdir game && cp '$fixtures/other.DAT' game/KESSMAR2.DAT" \
    --replay f10.kess2 --dir game
bad equals-dir 'mkdir game' --dir=game --keys=Esc
bad equals-level '' --level=9
bad equals-empty '' --level=
bad help-value '' --help=yes
bad help '' --help
bad help-short '' -h
bad version '' --version
bad dir-user-dir 'mkdir game' --dir game --user-dir
bad scale '' --scale huge
bad fullscreen-value '' --fullscreen=1
bad idle '' --idle forever
bad idle-long '' --idle "$digits"
bad from-without-apng '' --from 1
bad from-after-to '' --apng a.png --from 5 --to 2
bad shot-missing-folder '' --shot no/such/a.png
bad keys-file-missing '' --keys-file no-such.txt
bad keys-file-folder 'mkdir k' --keys-file k

rm -rf "$fixtures"
echo "$(ls "$out" | wc -l) cases in $out"
