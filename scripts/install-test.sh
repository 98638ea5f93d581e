#!/usr/bin/env bash
# The installed game: `cmake --install` into a DESTDIR puts every file in place (the
# programs in games/ under /usr, in bin/ under a home prefix), the desktop entry, the
# metainfo and the manual pages are good, the icons fill their tiles, the installed
# headless program started from another folder draws the menu from the installed title
# picture, and the Debian package holds the same files and passes lintian.
set -euo pipefail
build="${1:-build}"
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "install-test: $*"
    exit 1
}

dest="$work/root"
DESTDIR="$dest" cmake --install "$build" --prefix /usr >/dev/null
usr="$dest/usr"
expected=(
    games/kessomar2 games/kessomar2-headless
    share/kessomar2/KessMar2.gph
    share/applications/kessomar2.desktop
    share/metainfo/io.github.kessomar2.game.metainfo.xml
    share/man/man6/kessomar2.6.gz share/man/man6/kessomar2-headless.6.gz
    share/doc/kessomar2/copyright share/doc/kessomar2/changelog.gz share/doc/kessomar2/COPYING
)
for size in 16 22 24 32 48 64 128 256; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/kessomar2.png")
done
for file in "${expected[@]}"; do
    [ -s "$usr/$file" ] || fail "cmake --install left out $file"
done
for size in 16 22 24 32 48 64 128 256; do
    got=$(identify -format "%wx%h %[channels]" "$usr/share/icons/hicolor/${size}x${size}/apps/kessomar2.png")
    [ "$got" = "${size}x${size} srgba" ] || fail "the ${size}px icon is $got"
    # The ship spans at least three quarters of its tile at every size.
    ship=$(convert "$usr/share/icons/hicolor/${size}x${size}/apps/kessomar2.png" -background black -alpha remove \
           -fuzz 10% -trim -format "%w" info:)
    [ $((ship * 4)) -ge $((size * 3)) ] || fail "the ship fills $ship of the ${size}px icon's $size pixels"
done
echo "install-test: ${#expected[@]} files in place, icons 16 to 256 px with alpha, filled"

# Under a home prefix the programs go to bin/, which is on the player's PATH.
cmake --install "$build" --prefix "$work/home/.local" >/dev/null
[ -x "$work/home/.local/bin/kessomar2-headless" ] || fail "under a home prefix the programs are not in bin/"

desktop-file-validate "$usr/share/applications/kessomar2.desktop" || fail "the desktop entry does not validate"
grep -qx "Exec=kessomar2 --user-dir" "$usr/share/applications/kessomar2.desktop" || fail "the menu entry must use --user-dir"
appstreamcli validate --no-net "$usr/share/metainfo/io.github.kessomar2.game.metainfo.xml" >"$work/appstream.txt" 2>&1 ||
    { cat "$work/appstream.txt"; fail "the metainfo does not validate"; }
# A software centre shows the metainfo's home page, developer and screenshots: the build
# draws each screenshot it names (the menu is the menu scenario's screen).
metainfo="$usr/share/metainfo/io.github.kessomar2.game.metainfo.xml"
grep -q '<url type="homepage">https://' "$metainfo" && grep -q '<developer_name>.' "$metainfo" ||
    fail "the metainfo names no home page or no developer"
shots=$(grep -o '<image[^>]*>[^<]*</image>' "$metainfo" | sed 's|</image>||; s|.*/||')
[ -n "$shots" ] || fail "the metainfo shows no screenshots"
for shot in $shots; do
    [ "$(identify -format %wx%h "$build/screenshots/$shot" 2>/dev/null)" = 640x480 ] ||
        fail "the build drew no 640x480 screenshot $shot for the metainfo"
done
[ "$(compare -metric AE "$build/screenshots/menu.png" tests/scenarios/menu/expected/screen.png null: 2>&1)" = 0 ] ||
    fail "the menu screenshot is not the game's menu"
# The manual pages: no groff warnings, every option of the synopsis an entry of its own,
# and no entry that runs on into the next (a missing .TP: a sentence of one entry's text
# going on with the next entry's option or file name). Rendered with long lines, so that
# a paragraph is one line.
for page in kessomar2 kessomar2-headless; do
    source="$usr/share/man/man6/$page.6.gz"
    warnings=$(zcat "$source" | groff -ww -z -man 2>&1) || fail "groff cannot read $page.6"
    [ -z "$warnings" ] || fail "groff warns of $page.6: $warnings"
    text=$(zcat "$source" | groff -man -Tascii -rLL=2000n -P-cbou 2>/dev/null)
    for section in SYNOPSIS OPTIONS "EXIT STATUS"; do
        grep -q "^$section" <<<"$text" || fail "the manual page $page.6 has no $section"
    done
    for option in $(sed -n '/^SYNOPSIS/,/^DESCRIPTION/p' <<<"$text" | grep -o -- '--[a-z][a-z-]*' | sort -u); do
        grep -qE -- "^       ([^ ].*[ ,])?$option( |,|\$)" <<<"$text" || fail "$page.6 has no entry of its own for $option"
    done
    if runs_on=$(grep -oE '.{0,40}\. +(--[a-z]|[$~/][A-Za-z]).{0,40}' <<<"$text"); then
        fail "$page.6 runs one entry into the next: ...$runs_on..."
    fi
done
grep -q "^KEYS" <<<"$(zcat "$usr/share/man/man6/kessomar2.6.gz" | groff -man -Tascii -P-cbou 2>/dev/null)" ||
    fail "the manual page kessomar2.6 has no KEYS"
echo "install-test: the desktop entry, the metainfo and the manual pages are good"

version=$("$usr/games/kessomar2" --version)
[[ "$version" =~ ^kessomar2\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "kessomar2 --version says '$version'"
set +e
"$usr/games/kessomar2" --scale huge >/dev/null 2>"$work/usage.txt"
status=$?
set -e
[ $status -eq 64 ] && grep -q "^usage: kessomar2" "$work/usage.txt" || fail "a bad --scale gave status $status"

"$usr/games/kessomar2" --help | grep -q -- "--user-dir" || fail "kessomar2 --help does not list the options"
"$usr/games/kessomar2-headless" --help | grep -q "^usage: kessomar2-headless" || fail "kessomar2-headless --help gives no usage"

# From a folder that holds nothing of the game: the picture comes from share/kessomar2.
elsewhere="$work/elsewhere"
mkdir "$elsewhere"
(cd "$elsewhere" && "$usr/games/kessomar2-headless" --keys "" --idle 0.5 --shot menu.png) || [ $? -eq 2 ]
diff=$(compare -metric AE "$elsewhere/menu.png" tests/scenarios/menu/expected/screen.png null: 2>&1 || true)
[ "$diff" = "0" ] || fail "the installed game draws a menu that differs from the menu scenario's in $diff pixels"
# And it was the installed picture: without it the game stops with its message.
mv "$usr/share/kessomar2" "$work/moved"
set +e
out=$(cd "$elsewhere" && "$usr/games/kessomar2-headless" --keys "" --idle 0.5 2>&1)
status=$?
set -e
mv "$work/moved" "$usr/share/kessomar2"
[ $status -eq 1 ] || fail "without the installed picture the game gave status $status: $out"
echo "install-test: the installed game, started elsewhere, draws the menu from share/kessomar2"

# The Debian package holds the same files under /usr.
(cd "$build" && cpack -G DEB -B "$work/package" >"$work/cpack.txt" 2>&1) || { cat "$work/cpack.txt"; fail "cpack could not build the package"; }
deb=$(ls "$work"/package/kessomar2_*.deb)
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./usr/||' | sort >"$work/deb.txt"
for file in "${expected[@]}"; do
    grep -qx "$file" "$work/deb.txt" || fail "the Debian package lacks $file"
done
dpkg-deb -f "$deb" Depends | grep -q libsdl2 || fail "the Debian package does not depend on SDL2"
echo "install-test: the Debian package $(basename "$deb") holds every file"
# lintian: no errors and no warnings (it says nothing else without --info).
lintian --fail-on error,warning "$deb" >"$work/lintian.txt" 2>&1 || { cat "$work/lintian.txt"; fail "lintian finds faults in the package"; }
! grep -E "^[EW]: " "$work/lintian.txt" || fail "lintian warns of the package"
echo "install-test: lintian passes the package"
