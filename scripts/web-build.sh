#!/usr/bin/env bash
# Builds the browser game into build-web/site/, a folder of static files. The web build
# runs native tools (the font converter, the title picture and the icons), so the native build
# comes first (the presets default and web). Installs what is missing (Debian's
# emscripten and the page's npm packages; with --browser also Chromium, the browser tests' npm
# packages and nats-server, for the test through the relay).
# KESS_NATIVE_BUILD and KESS_WEB_BUILD name the build folders (build and build-web).
set -euo pipefail
cd "$(dirname "$0")/.."
native="${KESS_NATIVE_BUILD:-build}"
web="${KESS_WEB_BUILD:-build-web}"
browser=no
[ "${1:-}" = "--browser" ] && browser=yes

# Debian's emscripten runs its JavaScript parts on the system's node modules.
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"

if [ $browser = yes ]; then
    scripts/install-deps.sh --web --browser --relay
    # playwright-core alone: it drives the Chromium installed above and downloads nothing.
    (cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
else
    scripts/install-deps.sh --web
fi

if [ ! -f "$native/build.ninja" ]; then
    cmake --preset default -B "$native" >/dev/null
fi
ninja -C "$native" kess-font-converter kess-icon-generator kess_title_picture kessomar2-headless

native_dir="$(cd "$native" && pwd)"
if ! configured=$(cmake --preset web -B "$web" -DKESS_NATIVE_TOOLS="$native_dir" \
        -DKESS_TITLE_PICTURE="$native_dir/data/KessMar2.gph" 2>&1); then
    echo "$configured" >&2
    exit 1
fi
ninja -C "$web"
echo "web-build: the browser game is in $web/site/"
