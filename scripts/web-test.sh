#!/usr/bin/env bash
# The browser game in Chromium: installs what is missing, builds the web and native
# programs, and runs the browser tests (tests/web) against the site served on 127.0.0.1.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/web-build.sh --browser
export KESS_WEB_SITE="$(pwd)/${KESS_WEB_BUILD:-build-web}/site"
export KESS_HEADLESS="$(pwd)/${KESS_NATIVE_BUILD:-build}/kessomar2-headless"
cd tests/web
node --test
