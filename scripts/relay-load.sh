#!/usr/bin/env bash
# Figures of matches through a relay under load, all on loopback (a benchmark, not a test).
# Each run gets a fresh three-node cluster of scripts/relay.sh; tests/relay_benchmark.cpp
# records a few real headless games through it, plays many matches from their message
# streams at real pace (each its own code, stream and subjects, host and guest), plays the
# real games again beside them, and measures. It prints:
#   - what the limits of relay/node.conf.in let in, as shipped;
#   - matches played, from 100 up while the p99 stays under 50 ms: key delivery (publish to
#     the other side's receipt), CPU and memory of the three nats-server processes per
#     match, their I/O and the bytes kept per match;
#   - matches opened and not played, from 1000 up to MOST (10000 by default): memory and
#     CPU per open match, and where the cluster stopped taking more;
#   - failover: a node killed under load, how long each match stalled (median, p95), with
#     the readers' idle heartbeat at 5 s (the link's) and at 1 s;
#   - heartbeats at 10 Hz and 30 Hz against today's: bytes, CPU, delivery, as ratios.
# The load runs need more streams and consumers than the shipped limits allow, so their
# clusters get those two limits and the file store's reservation raised (nothing else).
#
#   scripts/relay-load.sh [MOST] [WINDOW-SECONDS] [PARTS]
# PARTS: some of "shipped played opened failover heartbeats" (all by default).
set -euo pipefail
cd "$(dirname "$0")/.."
most="${1:-10000}"
window="${2:-30}"
parts=" ${3:-shipped played opened failover heartbeats} "
case "$most$window" in *[!0-9]*) echo "usage: scripts/relay-load.sh [MOST] [WINDOW-SECONDS] [PARTS]" >&2; exit 64 ;; esac
part() {
    case "$parts" in *" $1 "*) return 0 ;; *) return 1 ;; esac
}
command -v nats-server >/dev/null || { echo "relay-load.sh: nats-server is not installed (scripts/install-deps.sh --relay)" >&2; exit 69; }
cmake --preset default -B build >/dev/null
cmake --build build -j4 --target relay_benchmark kessomar2-headless kess_title_picture >/dev/null
work="$(mktemp -d /tmp/kess-relay-load-XXXXXX)"
relay="$work/relay"
trap 'scripts/relay.sh stop "$relay" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
# The load runs beside other work on this machine: it gives way.
renice -n 10 $$ >/dev/null 2>&1 || true

ready_count() {
    grep -c "Server is ready" "$relay/node-$1.log" 2>/dev/null || echo 0
}

# A fresh cluster; "raised" gives it the room the load runs need.
start_cluster() {
    scripts/relay.sh stop "$relay" >/dev/null 2>&1 || true
    rm -rf "$relay"
    scripts/relay.sh start "$relay" 3600 >/dev/null
    [ "$1" = raised ] || return 0
    local n before
    for n in 1 2 3; do scripts/relay.sh kill "$relay" "$n"; done
    rm -rf "$relay/jetstream"/*
    for n in 1 2 3; do
        sed -i -e 's/max_streams: 500/max_streams: 50000/; s/max_consumers: 5000/max_consumers: 200000/' \
            -e 's/max_file: 8GB/max_file: 1TB/; s/max_file_store: 8GB/max_file_store: 1TB/' "$relay/node-$n.conf"
        before=$(ready_count "$n")
        scripts/relay.sh restart "$relay" "$n"
        eval "before_$n=$before"
    done
    for n in 1 2 3; do
        eval "before=\$before_$n"
        for _ in $(seq 300); do [ "$(ready_count "$n")" -gt "$before" ] && break; sleep 0.1; done
    done
    sleep 3
}

# One run of the load program; its figures land in $work/NAME.sum.
bench() {
    local name="$1"
    shift
    build/tests/relay_benchmark --relay-dir "$relay" --summary "$work/$name.sum" --label "$name" "$@" \
        >"$work/$name.out" 2>"$work/$name.err" || true
    grep '^#' "$work/$name.out" || true
}

# A figure of a run: fig NAME KEY
fig() {
    sed -n "s/^$2=//p" "$work/$1.sum" 2>/dev/null | head -n 1
}

# A stall in ms as it reads ("did not resume" for a match that never got going again).
stall() {
    awk -v ms="$1" 'BEGIN { if (ms == "") print "-"; else if (ms + 0 >= 1e9) print "did not resume"; else print ms " ms" }'
}

ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { if (b + 0 == 0 || a + 0 >= 1e9 || b + 0 >= 1e9) print "-"; else printf "%.2f", a / b }'
}

echo "relay load on $(nproc) cores; a fresh cluster of three nodes for each run; ${window} s windows"

if part shipped; then
echo
echo "limits as shipped (relay/node.conf.in): 700 matches asked"
start_cluster shipped
bench shipped --matches 700 --open-only 1 --game-seconds 40
echo "  opened $(fig shipped opened) of $(fig shipped asked): $(fig shipped open_error)"
fi

if part played; then
echo
echo "matches | opened/s | key delivery p50 / p99 / max ms | the load's own lag p99 ms | keys | lost | cluster CPU cores (idle) | CPU ms a match-second | RSS MB (rest) | RSS KB a match | I/O KB a match-minute | disk KB a match-minute | kept KB a match-minute | real games identical"
best=0
played=""
for n in 100 200 300 1000 3000 10000; do
    [ "$n" -le "$most" ] || break
    start_cluster raised
    bench "m$n" --matches "$n" --window "$window"
    if [ ! -s "$work/m$n.sum" ]; then
        echo "$n | the run failed: $(tail -n 3 "$work/m$n.err" | tr '\n' ' ')"
        break
    fi
    played="$played $n"
    printf '%s | %s | %s / %s / %s | %s | %s | %s | %s (%s) | %s | %s (%s) | %s | %s | %s | %s | %s\n' \
        "$(fig m$n matches)" "$(fig m$n opened_per_second)" "$(fig m$n p50_ms)" "$(fig m$n p99_ms)" "$(fig m$n max_ms)" \
        "$(fig m$n late_p99_ms)" \
        "$(fig m$n keys_delivered)" "$(fig m$n lost)" "$(fig m$n cores)" "$(fig m$n idle_cores)" \
        "$(fig m$n cpu_ms_per_match_second)" "$(fig m$n rss_mb)" "$(fig m$n rest_rss_mb)" "$(fig m$n rss_kb_per_match)" \
        "$(fig m$n io_kb_per_match_minute)" "$(fig m$n disk_kb_per_match_minute)" "$(fig m$n stored_kb_per_match_minute)" \
        "$(fig m$n identical)"
    [ -n "$(fig m$n open_error)" ] && echo "  stopped opening at $(fig m$n matches) of $n: $(fig m$n open_error)"
    if awk -v p="$(fig m$n p99_ms)" 'BEGIN { exit !(p < 50) }' && [ "$(fig m$n matches)" -eq "$n" ]; then
        best=$n
    else
        echo "  p99 at $n matches is $(fig m$n p99_ms) ms, the cluster's CPU $(fig m$n cores) cores: no more matches are played"
        break
    fi
done
echo "matches at a p99 key delivery under 50 ms: $best on the cluster of three (each match kept on all three nodes), $((best / 3)) per node"
first=$(echo $played | awk '{ print $1 }')
last=$(echo $played | awk '{ print $NF }')
if [ -n "$first" ] && [ "$first" != "$last" ]; then
    echo "played, from $first to $last matches: CPU a match-second x$(ratio "$(fig m$last cpu_ms_per_match_second)" "$(fig m$first cpu_ms_per_match_second)")," \
        "RSS a match x$(ratio "$(fig m$last rss_kb_per_match)" "$(fig m$first rss_kb_per_match)")," \
        "p99 x$(ratio "$(fig m$last p99_ms)" "$(fig m$first p99_ms)")"
fi
fi

# Past what the machine can play: matches opened with their two readers and nobody playing.
if part opened; then
echo
echo "opened, not played | opened/s | cluster CPU cores (idle) | CPU ms an open match-second | RSS MB (rest) | RSS KB an open match"
previous=""
for n in 1000 3000 10000; do
    [ "$n" -le "$most" ] || break
    # The machine is shared: a step whose nodes would take more than half the memory free
    # now (from the step before's share a match) is not run.
    if [ -n "$previous" ]; then
        need=$(awk -v k="$(fig o$previous rss_kb_per_open_match)" -v n="$n" 'BEGIN { printf "%.0f", k * n }')
        free=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo)
        if [ "$need" -gt $((free / 2)) ]; then
            echo "$n | not opened: the nodes would take about $((need / 1000000)) GB, and $((free / 1000000)) GB are free on this shared machine"
            break
        fi
    fi
    previous=$n
    start_cluster raised
    bench "o$n" --matches "$n" --open-only 1
    if [ ! -s "$work/o$n.sum" ]; then
        echo "$n | the run failed: $(tail -n 3 "$work/o$n.err" | tr '\n' ' ')"
        break
    fi
    echo "$(fig o$n matches) | $(fig o$n opened_per_second) | $(fig o$n open_cores) ($(fig o$n idle_cores)) | $(fig o$n open_cpu_ms_per_match_second) | $(fig o$n rss_mb) ($(fig o$n rest_rss_mb)) | $(fig o$n rss_kb_per_open_match)"
    if [ -n "$(fig o$n open_error)$(fig o$n read_error)" ]; then
        echo "  stopped after $(fig o$n open_seconds) s: $(fig o$n opened) of $n opened, $(fig o$n unreadable) of them without their readers: $(fig o$n open_error) $(fig o$n read_error)"
        break
    fi
done

fi

if part failover; then
echo
echo "failover: 300 matches, node 1 killed 10 s into the window; the readers' idle heartbeat as the link has it (5 s) and at 1 s"
for beat in 0 1000; do
    start_cluster raised
    bench "fail$beat" --matches 300 --window "$window" --kill-node 1 --kill-at 10 --reader-heartbeat-ms "$beat"
    f="fail$beat"
    echo "  heartbeat $([ "$beat" = 0 ] && echo "5 s (today)" || echo "$beat ms"): matches with a client, a reader or the stream's leader on node 1: $(fig $f stall_touched)" \
        "($(fig $f stall_clients) clients, $(fig $f stall_readers) readers, $(fig $f stall_leaders) leaders)"
    echo "    their stall (the longest a message due after the kill waited): median $(stall "$(fig $f stall_median_ms)"), p95 $(stall "$(fig $f stall_p95_ms)");" \
        "every match: median $(stall "$(fig $f stall_all_median_ms)"), p95 $(stall "$(fig $f stall_all_p95_ms)"); matches that did not resume within a minute: $(fig $f never_resumed); real games identical: $(fig $f identical)"
    echo "    with only one part on node 1, the median stall: the client $(stall "$(fig $f stall_only_client_median_ms)") ($(fig $f stall_only_client)), a reader $(stall "$(fig $f stall_only_reader_median_ms)") ($(fig $f stall_only_reader)), the stream's leader $(stall "$(fig $f stall_only_leader_median_ms)") ($(fig $f stall_only_leader))"
done
echo "  1 s against 5 s: stall median x$(ratio "$(fig fail1000 stall_median_ms)" "$(fig fail0 stall_median_ms)"), p95 x$(ratio "$(fig fail1000 stall_p95_ms)" "$(fig fail0 stall_p95_ms)")"

fi

part heartbeats || exit 0
echo
echo "heartbeats: 300 matches each, recorded at 9, 5 (today: 55 ms) and 3 polls between batches"
echo "heartbeat | messages a match-minute | payload KB a match-minute | cluster I/O KB a match-minute | kept KB a match-minute | CPU ms a match-second | p99 ms | real games identical"
for hb in 9 5 3; do
    start_cluster raised
    bench "hb$hb" --matches 300 --window "$window" --heartbeat-polls "$hb"
    hz=$(awk -v p="$hb" 'BEGIN { printf "%.0f Hz", 91 / p }')
    echo "$hz ($hb polls) | $(fig hb$hb messages_minute) | $(awk -v b="$(fig hb$hb payload_bytes_minute)" 'BEGIN { printf "%.1f", b / 1000 }') | $(fig hb$hb io_kb_per_match_minute) | $(fig hb$hb stored_kb_per_match_minute) | $(fig hb$hb cpu_ms_per_match_second) | $(fig hb$hb p99_ms) | $(fig hb$hb identical)"
done
echo "30 Hz against 10 Hz: messages x$(ratio "$(fig hb3 messages_minute)" "$(fig hb9 messages_minute)")," \
    "payload x$(ratio "$(fig hb3 payload_bytes_minute)" "$(fig hb9 payload_bytes_minute)")," \
    "cluster I/O x$(ratio "$(fig hb3 io_kb_per_match_minute)" "$(fig hb9 io_kb_per_match_minute)")," \
    "kept x$(ratio "$(fig hb3 stored_kb_per_match_minute)" "$(fig hb9 stored_kb_per_match_minute)")," \
    "CPU x$(ratio "$(fig hb3 cpu_ms_per_match_second)" "$(fig hb9 cpu_ms_per_match_second)")"
echo "today's 18 Hz against 10 Hz: cluster I/O x$(ratio "$(fig hb5 io_kb_per_match_minute)" "$(fig hb9 io_kb_per_match_minute)")," \
    "CPU x$(ratio "$(fig hb5 cpu_ms_per_match_second)" "$(fig hb9 cpu_ms_per_match_second)")"
