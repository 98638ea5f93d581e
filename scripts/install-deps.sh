#!/usr/bin/env bash
# Installs what building, playing and testing need on a Debian machine (as root, or
# through sudo). Packages already there are left alone.
set -euo pipefail

packages=(build-essential cmake ninja-build pkg-config libsdl2-dev libpng-dev zlib1g-dev
          libgtest-dev googletest console-data gzip)
if [ "${1:-}" = "--test" ]; then
    packages+=(xvfb xdotool x11-apps x11-utils imagemagick desktop-file-utils appstream clang
               libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
