#!/usr/bin/env bash
# Builds the game, its headless program and the tests into build/ (or the folder given),
# configured by the default preset of CMakePresets.json and the options after the folder.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
shift || true
cmake --preset default -B "$dir" "$@" >/dev/null
ninja -C "$dir"
