#!/usr/bin/env bash
# Prints the browser game's total transfer size and its time to the first frame, measured
# in Chromium over fresh loads of the page served on 127.0.0.1 (builds it first).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/web-build.sh --browser >/dev/null
export KESS_WEB_SITE="$(pwd)/${KESS_WEB_BUILD:-build-web}/site"
cd tests/web
exec node bench.mjs
