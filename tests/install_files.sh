#!/usr/bin/env bash
# install_files.sh: what `cmake --install` puts in, into a scratch prefix: the program,
# a menu entry and AppStream data that their validators accept, a hicolor icon of each
# size it claims and a scalable one, and a manual page that groff reads without a warning and that lists
# every option of --help.
#   bash tests/install_files.sh path/to/nocturn source-dir
# shellcheck source=tests/harness.bash
source "$(dirname "$0")/harness.bash"
nocturn=$1
build=$(dirname "$nocturn")
make_work

need desktop-file-validate appstreamcli groff file

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
id=example.quibex.nocturn
share=$prefix/share

[ -x "$prefix/bin/nocturn" ] || fail "no bin/nocturn"

desktop=$share/applications/$id.desktop
if [ -f "$desktop" ]; then
    desktop-file-validate "$desktop" >"$work/desktop.log" 2>&1 || fail "desktop-file-validate: $(cat "$work/desktop.log")"
    # Any line at all is a hint or a warning that a menu may act on.
    [ -s "$work/desktop.log" ] && fail "desktop-file-validate says: $(cat "$work/desktop.log")"
    grep -qx 'Exec=nocturn' "$desktop" || fail "the menu entry does not start nocturn"
    grep -qx "Icon=$id" "$desktop" || fail "the menu entry names another icon"
    # The window's class is the id too (tests/window_player.sh checks the window's).
    grep -qx "StartupWMClass=$id" "$desktop" || fail "the menu entry's StartupWMClass is not $id"
else
    fail "no $desktop"
fi

metainfo=$share/metainfo/$id.metainfo.xml
if [ -f "$metainfo" ]; then
    appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" 2>&1 ||
        fail "appstreamcli validate: $(cat "$work/appstream.log")"
    grep -q '@' "$metainfo" && grep -q '@[A-Z_]*@' "$metainfo" && fail "the AppStream data holds an unfilled @NAME@"
    grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
        fail "the AppStream data does not launch the menu entry"
else
    fail "no $metainfo"
fi

for size in 32 48 64 128 256; do
    icon=$share/icons/hicolor/${size}x$size/apps/$id.png
    [ -f "$icon" ] || { fail "no $size-pixel icon"; continue; }
    file "$icon" | grep -q "PNG image data, $size x $size, 8-bit/color RGBA" ||
        fail "the $size-pixel icon is $(file -b "$icon")"
done

svg=$share/icons/hicolor/scalable/apps/$id.svg
if [ -f "$svg" ]; then
    file "$svg" | grep -q 'SVG Scalable Vector Graphics image' || fail "the scalable icon is $(file -b "$svg")"
    grep -q 'viewBox="0 0 160 160"' "$svg" || fail "the scalable icon is not square"
else
    fail "no scalable icon"
fi

manual=$share/man/man6/nocturn.6
if [ -f "$manual" ]; then
    LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$manual" 2>"$work/groff.log"
    [ -s "$work/groff.log" ] && fail "groff warns: $(cat "$work/groff.log")"
    LC_ALL=C.UTF-8 groff -man -Tascii -P-cbou "$manual" 2>/dev/null >"$work/manual.txt"
    grep -q '^NAME' "$work/manual.txt" || fail "the manual has no NAME section"
    # Every option of --help, and every key of its list, are in the manual.
    for option in $("$nocturn" --help | grep -o '^  --[a-z-]*'); do
        grep -q -- "$option" "$work/manual.txt" || fail "the manual leaves out $option"
    done
    for key in "Pause, F8" "PgUp, PgDn" "Shift+F4" "Esc"; do
        grep -qF -- "$key" "$work/manual.txt" || fail "the manual leaves out the key $key"
    done
else
    fail "no $manual"
fi

finish "install_files"
