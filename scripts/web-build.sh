#!/usr/bin/env bash
# Builds the browser game into build-web/site/, a folder of static files. The web build
# runs two native tools (the font converter and the title picture), so the native build
# comes first. Installs what is missing (Debian's emscripten; with --browser also Chromium
# and the browser test's npm packages). KESS_NATIVE_BUILD and KESS_WEB_BUILD name the
# build folders (build and build-web).
set -euo pipefail
cd "$(dirname "$0")/.."
native="${KESS_NATIVE_BUILD:-build}"
web="${KESS_WEB_BUILD:-build-web}"
browser=no
[ "${1:-}" = "--browser" ] && browser=yes

# Debian's emscripten runs its JavaScript parts on the system's node modules.
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"

scripts/install-deps.sh
packages=(emscripten python3)
[ $browser = yes ] && packages+=(chromium)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ $browser = yes ] && ! command -v npm >/dev/null; then
    missing+=(npm)
fi
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
fi
if [ $browser = yes ]; then
    # playwright-core alone: it drives the Chromium installed above and downloads nothing.
    (cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
fi

if [ ! -f "$native/build.ninja" ]; then
    cmake -G Ninja -S . -B "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
ninja -C "$native" kess-font-converter kess_title_picture kessomar2-headless

native_dir="$(cd "$native" && pwd)"
if ! configured=$(emcmake cmake -G Ninja -S . -B "$web" -DCMAKE_BUILD_TYPE=Release \
        -DKESS_NATIVE_TOOLS="$native_dir" -DKESS_TITLE_PICTURE="$native_dir/data/KessMar2.gph" 2>&1); then
    echo "$configured" >&2
    exit 1
fi
ninja -C "$web"
echo "web-build: the browser game is in $web/site/"
