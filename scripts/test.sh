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
ctest --preset default -j "$jobs" -LE "window|browser|wine"

echo "== tests under the sanitizers (clang, warnings are errors)"
cmake --preset sanitizer -DKESS_WERROR=ON >/dev/null
cmake --build --preset sanitizer
ctest --preset sanitizer -j "$jobs" -LE "window|browser|wine"

echo "== fuzz targets, 20 s each on their seed corpora, under the sanitizers"
scripts/fuzz.sh 20

echo "== the installed game"
scripts/install-test.sh build
echo "== scripts/play.sh from a fresh build folder"
scripts/play-test.sh

echo "== the window under Xvfb, and replays between it and the headless program"
ctest --preset default -j "$jobs" -L window --no-tests=error

echo "== the browser build, and the browser game in Chromium"
scripts/web-build.sh --browser
ctest --preset default -j "$jobs" -L browser --no-tests=error

echo "== the Windows build under Wine (its tests, the headless program against this one, the window, the installer)"
ctest --preset default -L wine --no-tests=error
echo "== all tests passed"
