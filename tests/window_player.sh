#!/usr/bin/env bash
# window_player.sh: the player's keys in the SDL window, under a private Xvfb, driven
# by xdotool. Paused on the text screen (Space), Page Down eight times goes to the plasma's first
# frame; F4 there writes the 4:3 picture as seen (1600x1200, indexed) named after the
# moment and the scene, a second F4 a second file beside it; Right then seeks 5 seconds
# on, and Shift+F4 writes the exact 320x200 picture. Each picture is the one a headless
# run of the same seed shows at that moment, in the same form. Then the show plays on,
# a key ends it through the farewell, the window keeps the credits up, and another key
# closes it.
#   bash tests/window_player.sh path/to/nocturn source-dir
# shellcheck source=tests/harness.bash
source "$(dirname "$0")/harness.bash"
nocturn=$(realpath "$1")
make_work
pid=
at_exit '[ -n "$pid" ] && kill $pid 2>/dev/null'
need Xvfb xdotool cmp

# shellcheck source=tools/xvfb.bash
source "$(dirname "$0")/../tools/xvfb.bash"
start_xvfb 171 189 || exit 1

# The headless run's presents, for the moments of the pictures.
"$nocturn" --headless --seed 5 --trace "$work/trace" >/dev/null || fail "headless run failed"
# The first present of the plasma: logo 1, twist 211, half-tone 1, fire 50, presents 100,
# title 100, scroller 800, wander 400, fall 100.
plasma=1763
present_us=$(awk -v n=$plasma 'NR == n + 1 { print $2 }' "$work/trace")
# Its picture is the next refresh's: refresh k scans out at k * 359200 + 329600 dot
# clocks of 25.175 MHz. Moments in seconds, exact to the dot clock.
landing=$(awk -v us="$present_us" 'BEGIN {
    ticks = us * 25.175; k = int((ticks - 329600) / 359200) + 1; printf "%.9f", (k * 359200 + 329600) / 25175000 }')
later=$(awk -v s="$landing" 'BEGIN { printf "%.9f", s + 5 }')
# A screenshot is named after the moment its refresh scanned out, the last one at or
# before the moment, to the hundredth of a second below.
name_of() {
    awk -v s="$1" 'BEGIN { k = int((s * 25175000 + 0.5 - 329600) / 359200); c = int((k * 359200 + 329600) / 251750)
                           printf "nocturn-%dm%02d.%02ds", int(c / 6000), int(c / 100) % 60, c % 100 }'
}

cd "$work" || exit 1
"$nocturn" --seed 5 >"$work/out" 2>"$work/err" &
pid=$!
window=$(timeout 20 xdotool search --sync --pid $pid 2>/dev/null | head -1)
[ -n "$window" ] || { fail "no window: $(cat "$work/err")"; exit 1; }
press() { xdotool key --window "$window" "$@"; }
# The window's class is the menu entry's id (its StartupWMClass).
if command -v xprop >/dev/null; then
    class=$(xprop -id "$window" WM_CLASS 2>/dev/null)
    [ "$class" = 'WM_CLASS(STRING) = "example.quibex.nocturn", "example.quibex.nocturn"' ] ||
        fail "the window's class: $class"
fi
press space   # pauses, as in every player (not the show's key)
sleep 0.3
for _ in $(seq 8); do press Next; sleep 0.05; done
sleep 2
press F4
sleep 0.5
press F4
sleep 0.5
press Right
sleep 2
press shift+F4
sleep 0.5

first="$(name_of "$landing")-plasma.png"
[ -f "$first" ] || fail "no $first: $(ls "$work")"
[ -f "${first%.png}-2.png" ] || fail "the second screenshot did not get a name of its own: $(ls "$work")"
cmp -s "$first" "${first%.png}-2.png" || fail "paused, the picture changed between two screenshots"
file "$first" | grep -q '1600 x 1200, 8-bit colormap' || fail "$first: $(file "$first")"
second="$(name_of "$later")-plasma-exact.png"
[ -f "$second" ] || fail "no $second after 5 seconds on: $(ls "$work")"
grep -q "screenshot $first" "$work/out" || fail "no word of the screenshot on standard output"

"$nocturn" --headless --seed 5 --screenshot-form 4:3 --screenshot "$landing:$work/ref1.png" >/dev/null ||
    fail "headless 4:3 screenshot failed"
"$nocturn" --headless --seed 5 --screenshot "$later:$work/ref2.png" >/dev/null || fail "headless screenshot failed"
cmp -s "$first" ref1.png || fail "the plasma's first frame differs from the headless one at $landing s"
cmp -s "$second" ref2.png || fail "the frame 5 s on differs from the headless one at $later s"

# Playing on, any other key ends the show; the window stays on the credits until the
# next one (only its press goes to the window: it is gone at the release).
press F8
sleep 0.5
press x
for _ in $(seq 100); do grep -q 'Have a nice day' "$work/out" && break; sleep 0.1; done
sleep 2.5
kill -0 $pid 2>/dev/null || fail "the window closed after the farewell"
xdotool keydown --window "$window" q 2>/dev/null
sleep 0.3
xdotool keyup q 2>/dev/null
for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
wait $pid
code=$?
pid=
[ $code -eq 0 ] || fail "exit $code: $(cat "$work/err")"
grep -q 'Have a nice day' "$work/out" || fail "the show did not reach its farewell"

finish "window player"
