#!/usr/bin/env bash
# The window joins a game that the headless program hosts through a relay (a cluster of
# scripts/relay.sh of this test's own) and plays green's shot, typed into the window; the
# host follows it. Both recordings hold the same keys and the host's last screen is the
# window's game played back.
. "$(dirname "$0")/window_lib.sh"
window_test "$@"
relay_script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/relay.sh"
trap '"$relay_script" stop "$work/relay" >/dev/null 2>&1 || true; window_test_cleanup' EXIT
"$relay_script" start "$work/relay" 240 >"$work/relay-start.txt" 2>&1 ||
    fail "the relay did not start: $(cat "$work/relay-start.txt")"
. "$work/relay/relay.env"
export KESS_RELAY_KEY="$KESS_RELAY_CREDENTIALS"
start_xvfb 1600x1200

host_green_first --relay "$KESS_RELAY_URLS"
start_game "$work/window" --relay "$KESS_RELAY_URLS" --join "$host_line"
play_green_shot
grep -q "through a relay" "$recording" || fail "the window's recording does not say it went through a relay"
say "the window joined a headless host through the relay at $start and played green's shot; both ended on the same game"
