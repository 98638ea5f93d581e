#!/usr/bin/env bash
# Figures of network games, all on loopback (a benchmark, not a test): GAMES games (10 by
# default; 100 for a campaign) of the computer against itself on two headless programs,
# with random cuts, stalls and guests killed and started again through a proxy, each
# checked against the same game without faults; the follower's lag and the hand-over
# stall at 0, 50 and 150 ms of one-way delay, the bytes a minute each way and the batches
# of keys beside the heartbeats; and how long a guest or a host started again, and a
# watcher who joins late, take to be live.
set -euo pipefail
cd "$(dirname "$0")/.."
games="${1:-10}"
scripts/build.sh build >/dev/null
build/tests/net_benchmark --games "$games" --seed "${KESS_BENCH_SEED:-1}"
