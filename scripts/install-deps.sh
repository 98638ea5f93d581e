#!/usr/bin/env bash
# Installs what the project needs on a Debian machine (as root, or through sudo), in one
# apt run; packages already there are left alone. Without options: building and playing.
# Groups on top: --test (the tests: Xvfb, the window tools, clang for the sanitizer and
# fuzz builds, ffmpeg to read the animated pictures back), --web (the browser build:
# emscripten, and the page's npm packages of hosts/web/package-lock.json), --browser (the browser tests: Chromium and npm), --relay (a local relay for
# network games and its tests: nats-server), --windows (the Windows build and its tests:
# MinGW-w64, zlib for it, Wine, NSIS).
set -euo pipefail

packages=(build-essential cmake ninja-build pkg-config libsdl2-dev zlib1g-dev libboost-dev libnats-dev
          libgtest-dev googletest console-data gzip)
commands=()   # a command that counts as installed when it is on the PATH, whatever its package
web_packages=no
for group in "$@"; do
    case "$group" in
    --test)
        packages+=(xvfb xdotool x11-apps x11-utils imagemagick desktop-file-utils appstream lintian groff clang
                   libclang-rt-14-dev ffmpeg) ;;
    --web)
        packages+=(emscripten python3)
        commands+=(npm)
        web_packages=yes ;;
    --relay)
        packages+=(nats-server python3 nftables iproute2) ;;
    --browser)
        packages+=(chromium)
        commands+=(npm) ;;
    --windows)
        packages+=(g++-mingw-w64-x86-64 libz-mingw-w64-dev wine64 wine nsis) ;;
    *)
        echo "usage: scripts/install-deps.sh [--test] [--web] [--browser] [--relay] [--windows]" >&2
        exit 64 ;;
    esac
done

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
for c in "${commands[@]}"; do
    command -v "$c" >/dev/null || missing+=("$c")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        sudo="sudo"
    fi
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
fi

# The page's npm packages, exactly as the lock file pins them (npm ci checks each one's
# hash), into hosts/web/node_modules; the build copies them into the site. Installed again
# only when the lock file changed.
if [ $web_packages = yes ]; then
    web="$(cd "$(dirname "$0")/../hosts/web" && pwd)"
    if ! cmp -s "$web/package-lock.json" "$web/node_modules/.kess-installed-lock"; then
        (cd "$web" && npm ci --omit=optional --no-audit --no-fund --loglevel=error)
        cp "$web/package-lock.json" "$web/node_modules/.kess-installed-lock"
    fi
fi
