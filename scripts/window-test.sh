#!/usr/bin/env bash
# The window under Xvfb: the tests of tests/window (the ctest label window) on a build
# folder (build unless given), several at once, each with an Xvfb of its own.
# CTEST_PARALLEL_LEVEL sets how many (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
ctest --test-dir "$build" -L window --no-tests=error -j "${CTEST_PARALLEL_LEVEL:-$(nproc)}" --output-on-failure
