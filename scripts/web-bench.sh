#!/usr/bin/env bash
# Prints the browser game's total transfer size and its time to the first frame, measured
# in Chromium over fresh loads of the page served on 127.0.0.1 (builds it first), then
# Chromium's CPU per state of the game (renderer, GPU process, audio). Further site
# folders given as arguments (an older build's, say) are measured in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/web-build.sh --browser >/dev/null
export KESS_WEB_SITE="$(pwd)/${KESS_WEB_BUILD:-build-web}/site"
sites=()
for site in "$@"; do
    sites+=("$(cd "$site" && pwd)")
done
sites+=("$KESS_WEB_SITE")
export KESS_BENCH_SITES="$(IFS=:; echo "${sites[*]}")"
cd tests/web
exec node bench.mjs
