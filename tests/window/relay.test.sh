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

mkdir "$work/host" "$work/window" "$work/probe"
# A time of day at which green shoots first.
for second in $(seq 10 59); do
    start="11:00:$second.00"
    "$headless" --dir "$work/probe" --time "$start" --keys "Enter" --idle 0.1 --state "$work/turn.json" || [ $? -eq 2 ]
    grep -q '"turn": "G"' "$work/turn.json" && break
done
"$headless" --dir "$work/host" --relay "$KESS_RELAY_URLS" --time "$start" --keys Enter --idle 8 \
    --record "$work/host.kess2" --shot "$work/host.png" --state "$work/host.json" \
    >"$work/code.txt" 2>"$work/host-err.txt" &
host_pid=$!
for _ in $(seq 200); do
    [ -s "$work/code.txt" ] && break
    sleep 0.1
done
code=$(head -n 1 "$work/code.txt")
[ -n "$code" ] || fail "the host printed no invite code: $(cat "$work/host-err.txt")"

start_game "$work/window" --relay "$KESS_RELAY_URLS" --join "$code"
sleep 1
type_keys a 4 5 Return v 3 0 Return space
for _ in $(seq 300); do
    kill -0 "$host_pid" 2>/dev/null || break
    sleep 0.1
done
set +e
wait "$host_pid"
host_status=$?
set -e
[ "$host_status" -eq 2 ] || fail "the host ended with $host_status: $(cat "$work/host-err.txt")"
wait_for_game
[ "$status" -eq 2 ] || fail "the window ended with $status: $(cat "$work/game-out.txt")"

grep -q '"greenAngle": 45' "$work/host.json" || fail "the window's angle did not reach the host"
grep -q '"greenVelocity": 30' "$work/host.json" || fail "the window's velocity did not reach the host"
recording=$(ls "$replays"/*.kess2 | tail -n 1)
diff <(grep -v '^#' "$work/host.kess2") <(grep -v '^#' "$recording") ||
    fail "the window's recording holds other keys than the host's"
grep -q "through a relay" "$recording" || fail "the window's recording does not say it went through a relay"
"$headless" --replay "$recording" --shot "$work/replayed.png" || [ $? -eq 2 ]
cmp -s "$work/host.png" "$work/replayed.png" || fail "the window's game played back ends on another screen than the host's"
say "the window joined a headless host through the relay at $start and played green's shot; both ended on the same game"
