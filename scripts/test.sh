#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit and end-to-end tests,
# the same tests under AddressSanitizer and UndefinedBehaviorSanitizer, the fuzz
# targets for a short while, the installed files and package, the window under Xvfb
# (and its replays), and the browser build in Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test
jobs=$(nproc)

echo "== build"
scripts/build.sh build
echo "== tests"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== tests under the sanitizers"
scripts/build.sh build-asan -DKESS_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== fuzz targets, 20 s each on their seed corpora, under the sanitizers"
scripts/fuzz.sh 20

echo "== the installed game"
scripts/install-test.sh build

echo "== the window under Xvfb"
scripts/window-test.sh build
echo "== replays between the window and the headless program, under Xvfb"
scripts/window-replay-test.sh build

if [ -x scripts/web-test.sh ]; then
    echo "== the browser build"
    scripts/web-test.sh
fi
echo "== all tests passed"
