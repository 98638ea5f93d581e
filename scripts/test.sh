#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit and end-to-end tests
# (built with GCC), the same tests under AddressSanitizer and UndefinedBehaviorSanitizer
# (built with clang; both builds treat warnings as errors), the fuzz targets for a short
# while, the installed files and package, the window under Xvfb (and its replays),
# the browser build in Chromium, and the Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test --web --browser
jobs=$(nproc)

echo "== build (GCC, warnings are errors)"
scripts/build.sh build -DKESS_WERROR=ON
echo "== tests"
ctest --preset default -j "$jobs"

echo "== tests under the sanitizers (clang, warnings are errors)"
cmake --preset sanitizer -DKESS_WERROR=ON >/dev/null
cmake --build --preset sanitizer
ctest --preset sanitizer -j "$jobs"

echo "== fuzz targets, 20 s each on their seed corpora, under the sanitizers"
scripts/fuzz.sh 20

echo "== the installed game"
scripts/install-test.sh build
echo "== scripts/play.sh from a fresh build folder"
scripts/play-test.sh

echo "== the window under Xvfb"
scripts/window-test.sh build
echo "== replays between the window and the headless program, under Xvfb"
scripts/window-replay-test.sh build

echo "== the Windows build under Wine (its tests, the headless program against this one, the window, the installer)"
scripts/windows-test.sh build

if [ -x scripts/web-test.sh ]; then
    echo "== the browser build"
    scripts/web-test.sh
fi
echo "== all tests passed"
