#!/usr/bin/env bash
# Builds the game for Windows into build-windows/: kessomar2.exe (the window),
# kessomar2-headless.exe and the tests, cross-built with MinGW-w64 and linked statically
# (no DLL travels beside them), then the packages (the zip and the installer). The build
# runs three native tools (the font converter, the title picture and the icon generator),
# so the native build comes first (the presets default and windows). Installs what is
# missing. KESS_NATIVE_BUILD and KESS_WINDOWS_BUILD name the build folders (build and
# build-windows); extra arguments go to the Windows configure step. Wine runs the test
# programs once at build time to list their tests: WINEPREFIX chooses its folder.
set -euo pipefail
cd "$(dirname "$0")/.."
native="${KESS_NATIVE_BUILD:-build}"
windows="${KESS_WINDOWS_BUILD:-build-windows}"
scripts/install-deps.sh --windows
export WINEDEBUG="${WINEDEBUG:--all}"

if [ ! -f "$native/build.ninja" ]; then
    cmake --preset default -B "$native" >/dev/null
fi
ninja -C "$native" kess-font-converter kess-title-generator kess-icon-generator kess_title_picture

native_dir="$(cd "$native" && pwd)"
if ! configured=$(cmake --preset windows -B "$windows" -DKESS_NATIVE_TOOLS="$native_dir" "$@" 2>&1); then
    echo "$configured" >&2
    exit 1
fi
ninja -C "$windows"
(cd "$windows" && cpack -G ZIP >/dev/null && cpack -G NSIS >/dev/null)

# Statically linked: only the system's own DLLs may be named.
for program in "$windows/kessomar2.exe" "$windows/kessomar2-headless.exe"; do
    others=$(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^\s*DLL Name: //p' |
             grep -viE '^(kernel32|user32|gdi32|winmm|msvcrt|advapi32|shell32|ole32)\.dll$' || true)
    if [ -n "$others" ]; then
        echo "windows-build: $program needs DLLs that do not come with Windows: $others" >&2
        exit 1
    fi
done
echo "windows-build: the programs and packages are in $windows/ ($(ls "$windows"/kessomar2-*-windows-x64.* | xargs -n1 basename | tr '\n' ' '))"
