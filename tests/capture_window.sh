#!/usr/bin/env bash
# capture_window.sh: --screenshot in the SDL window, under a private Xvfb, on the
# real-time clock: the text screen, a graphics picture during the twist, and a moment
# after the end refused with exit 1 while the others are written.
#   bash tests/capture_window.sh path/to/nocturn source-dir
# shellcheck source=tests/harness.bash
source "$(dirname "$0")/harness.bash"
nocturn=$1
make_work
need Xvfb

# shellcheck source=tools/xvfb.bash
source "$(dirname "$0")/../tools/xvfb.bash"
start_xvfb 131 170 || exit 1

# The key at 1 s is seen at the first twist frame; the logo and the twist come at
# about 4.7 s, the exit shortly after. The moment at 600 s is after the end.
timeout 60 "$nocturn" --seed 1 --key-at 1 --screenshot 0.5:"$work/text.png" --screenshot 4.9:"$work/twist.png" \
    --screenshot 600:"$work/late.png" >"$work/out" 2>"$work/err"
code=$?
[ $code -eq 1 ] || fail "exit $code, expected 1: $(cat "$work/err")"
[ "$(wc -l <"$work/err")" -eq 1 ] && grep -q 'no screenshot at 600.000 s for .*: the run ended at' "$work/err" ||
    fail "expected one message on the late moment: $(cat "$work/err")"
[ ! -e "$work/late.png" ] || fail "late.png was written"
file "$work/text.png" | grep -q '720 x 400, 8-bit/color RGB' || fail "text.png: $(file "$work/text.png")"
file "$work/twist.png" | grep -q '320 x 200, 8-bit colormap' || fail "twist.png: $(file "$work/twist.png")"
grep -q 'Have a nice day' "$work/out" || fail "the show did not reach its farewell"

finish "window screenshots"
