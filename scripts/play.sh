#!/usr/bin/env bash
# Installs what is missing, builds the game (the window game and what it reads, none of
# the tests), and starts it in its window from the player's own folder (--user-dir: the
# settings and screenshots land there, never in the source checkout; --dir FOLDER plays
# there instead). Options after the script's name go to the game. KESS_PLAY_BUILD names
# the build folder (build).
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${KESS_PLAY_BUILD:-build}"
scripts/install-deps.sh
[ -f "$dir/build.ninja" ] || cmake --preset default -B "$dir" >/dev/null
cmake --build "$dir" --target kessomar2
# The player's own folder, unless the options name a folder themselves.
folder=(--user-dir)
for arg in "$@"; do
    case "$arg" in
    --dir | --dir=* | --user-dir) folder=() ;;
    esac
done
exec "$dir/kessomar2" "${folder[@]}" "$@"
