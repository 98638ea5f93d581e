#!/usr/bin/env bash
# The browser game in Chromium: installs what is missing, builds the web and native
# programs, and runs the browser tests (tests/web, the ctest label browser) against the
# site served on 127.0.0.1. CTEST_PARALLEL_LEVEL sets how many test files run at once
# (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/web-build.sh --browser
export KESS_WEB_SITE="$(pwd)/${KESS_WEB_BUILD:-build-web}/site"
ctest --test-dir "${KESS_NATIVE_BUILD:-build}" -L browser --no-tests=error -j "${CTEST_PARALLEL_LEVEL:-$(nproc)}" --output-on-failure
