#!/usr/bin/env bash
# A replay of another version says so and plays on; Esc leaves it at once, and nothing
# is recorded. A replay that does not read is refused
# with its line, status 64, and no window.
. "$(dirname "$0")/window_lib.sh"
window_test "$@"
start_xvfb 1600x1200

mkdir "$work/game"
record_headless_replay "$work/headless.kess2"
sed '1s/program [^ ]*$/program 0.9.0/' "$work/headless.kess2" >"$work/old.kess2"
start_game "$work/game" --replay "$work/old.kess2"
sleep 1
type_keys Escape
wait_for_game
[ $status -eq 0 ] || fail "Esc during a replay ended with status $status"
grep -q "recorded by version 0.9.0" "$work/game-out.txt" || fail "no word of the other version: $(cat "$work/game-out.txt")"
[ -z "$(ls -A "$replays" 2>/dev/null)" ] || fail "a replay left with Esc was recorded: $(ls "$replays")"
say "another version's replay says so and plays; Esc leaves it, status 0, unrecorded"

printf 'kessomar2-replay format 1 program 1.0.0\ntime 25:00:00\n' >"$work/bad.kess2"
set +e
(cd "$work/game" && timeout 30 "$game" --replay "$work/bad.kess2" >"$work/bad-out.txt" 2>&1)
status=$?
set -e
[ $status -eq 64 ] && grep -q "bad.kess2 line 2:" "$work/bad-out.txt" ||
    fail "a bad replay gave status $status and: $(cat "$work/bad-out.txt")"
say "a replay that does not read: $(cat "$work/bad-out.txt"), status 64"
