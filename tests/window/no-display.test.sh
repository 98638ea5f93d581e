#!/usr/bin/env bash
# Without a display the window game gives its own message and why, a non-zero status, and
# nothing from the libraries on stderr.
. "$(dirname "$0")/window_lib.sh"
window_test "$@"

set +e
out=$(cd "$work" && env -u XDG_RUNTIME_DIR timeout 30 "$game" 2>"$work/err.txt")
status=$?
set -e
expected="Error:  Requires Color VGA
No display was found; kessomar2-headless runs the game without one."
if [ "$out" != "$expected" ] || [ $status -eq 0 ] || [ -s "$work/err.txt" ]; then
    cat "$work/err.txt" >&2
    fail "without a display expected the VGA message and a failure, got status $status: $out"
fi
say "no display -> \"$out\", status $status"
