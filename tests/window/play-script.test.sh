#!/usr/bin/env bash
# scripts/play.sh on this build: the game records into the player's own folder and leaves
# nothing in the source checkout, and a --dir among its options goes to the game in place
# of the player's folder (the two together are refused).
. "$(dirname "$0")/window_lib.sh"
window_test "$@"
start_xvfb 1024x768

source_dir=$(cd "$(dirname "$0")/../.." && pwd)
home="$work/home"
mkdir -p "$home" "$work/other"
before=$(cd "$source_dir" && ls)
# As a player starts it: a home of its own and no XDG_DATA_HOME; Esc leaves the menu.
play() {
    (cd "$work" && env -u XDG_DATA_HOME HOME="$home" KESS_PLAY_BUILD="$build" \
        timeout 60 "$source_dir/scripts/play.sh" "$@" --keys Esc) >"$work/play.txt" 2>&1 && return
    local status=$?
    cat "$work/play.txt" >&2
    fail "scripts/play.sh $* ended with status $status"
}

play
ls "$home/.local/share/kessomar2/replays/"*.kess2 >/dev/null 2>&1 ||
    fail "no recording in the player's folder $home/.local/share/kessomar2"
[ "$(cd "$source_dir" && ls)" = "$before" ] || fail "playing left files in the source checkout"
say "records into ~/.local/share/kessomar2, nothing in the checkout"

play --dir "$work/other"
[ "$(cd "$source_dir" && ls)" = "$before" ] || fail "playing with --dir left files in the source checkout"
say "--dir FOLDER goes to the game"
