#!/usr/bin/env bash
# window_end.sh: the viewer's habits in the SDL window, under a private Xvfb, driven by
# xdotool. Each screenshot's name tells the moment and the scene on screen.
#   - A key ends the show, and the window keeps the credits up past the linger; the
#     player's keys still work there (F4; Left replays from before the key, which is
#     forgotten); another key of the show's closes it: exit 0, the credits printed.
#   - Alt+F4 closes the window at once, paused too: exit 0, the credits printed; a
#     second key during the farewell's fade closes the credits at its end.
#   - Shift+Right 1 s, Ctrl+Left 30 s, the mouse wheel 5 s, from a paused moment.
#   - A held Right moves the picture while held and leaves it where it is at the
#     release (no queue of seeks runs on).
#   - Page Down past the last scene while playing leaves the window on the credits.
#   - Esc in fullscreen leaves fullscreen and is not the show's key; out of it, it is.
#   - --screenshot-dir takes F4's files; one that cannot be written is told (folder
#     and reason) and the show plays on.
#   bash tests/window_end.sh path/to/nocturn source-dir
# shellcheck source=tests/harness.bash
source "$(dirname "$0")/harness.bash"
nocturn=$(realpath "$1")
make_work
pid=
wm=
at_exit '[ -n "$pid" ] && kill $pid 2>/dev/null'
at_exit '[ -n "$wm" ] && kill $wm 2>/dev/null'
need Xvfb xdotool openbox

# shellcheck source=tools/xvfb.bash
source "$(dirname "$0")/../tools/xvfb.bash"
start_xvfb 190 210 || exit 1
# A window manager, as on a desktop: fullscreen is its to grant and to take back.
openbox >/dev/null 2>&1 &
# shellcheck disable=SC2034  # read by the clean-up at the exit
wm=$!
sleep 0.5

# The moment of a screenshot's name: the refresh shown at `s` seconds, to the hundredth.
name_of() {
    awk -v s="$1" 'BEGIN { k = int((s * 25175000 + 0.5 - 329600) / 359200); c = int((k * 359200 + 329600) / 251750)
                           printf "nocturn-%dm%02d.%02ds", int(c / 6000), int(c / 100) % 60, c % 100 }'
}
# Seconds of a screenshot's name.
seconds_of() { echo "$1" | sed -E 's/.*nocturn-([0-9]+)m([0-9.]+)s-.*/\1 \2/' | awk '{ printf "%.2f", $1 * 60 + $2 }'; }
plus() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.9f", a + b }'; }

window=
start() {
    "$nocturn" "$@" >"$work/out" 2>"$work/err" &
    pid=$!
    window=$(timeout 20 xdotool search --sync --pid $pid 2>/dev/null | head -1)
    [ -n "$window" ] || { fail "no window: $(cat "$work/err")"; exit 1; }
    # Mapped and placed by the window manager before the first key.
    xdotool search --sync --onlyvisible --pid $pid >/dev/null 2>&1
    xdotool windowactivate --sync "$window" 2>/dev/null
    sleep 0.5
}
press() { xdotool key --window "$window" "$@" 2>/dev/null; }
# A key that closes the window: only its press goes to the window (xdotool, sending the
# release to a window that is gone, would stop half-way and leave the keyboard changed).
closing_press() { xdotool keydown --window "$window" "$1" 2>/dev/null; sleep 0.3; xdotool keyup "$1" 2>/dev/null; }
running() { kill -0 $pid 2>/dev/null; }
# Waits up to 20 s for the program to end; its exit code.
ended() {
    for _ in $(seq 200); do running || break; sleep 0.1; done
    wait $pid
    local code=$?
    pid=
    return $code
}
# The screenshots in the current folder, newest last.
shots() { find . -maxdepth 1 -name 'nocturn-*.png' -printf '%T@ %f\n' | sort -n | cut -d' ' -f2; }
# The newest screenshot in the current folder after F4 (waits for it).
shot() {
    local before
    before=$(shots | wc -l)
    press F4
    for _ in $(seq 50); do [ "$(shots | wc -l)" -gt "$before" ] && break; sleep 0.1; done
    shots | tail -1
}
farewell_seen() {
    for _ in $(seq 100); do grep -q 'Have a nice day' "$work/out" && return 0; sleep 0.1; done
    return 1
}

# ---- The end stays up; the player's keys work there; another key closes --------------
mkdir "$work/end" && cd "$work/end" || exit 1
start --seed 5
sleep 1
press x       # seen at the first key test, the twist's first frame (about 4.7 s)
farewell_seen || fail "the key did not end the show"
sleep 2.5     # longer than the farewell's linger
running || fail "the window closed after the farewell; it should keep the credits up"
name=$(shot)
case "$name" in *-farewell.png) ;; *) fail "F4 on the credits wrote '$name'" ;; esac
file "$name" | grep -q '1600 x 1200, 8-bit/color RGB' || fail "the credits' screenshot: $(file "$name")"
press Left    # back to before the key: the key is forgotten, the show plays
sleep 3
name=$(shot)
case "$name" in *-farewell.png) fail "Left on the credits did not play the show again: $name" ;; esac
running || fail "the window closed after Left"
press q
farewell_seen || fail "no farewell after q"
sleep 2.5
running || fail "the window closed after the second farewell"
closing_press q
ended
code=$?
[ $code -eq 0 ] || fail "exit $code after the closing key, expected 0: $(cat "$work/err")"
[ "$(grep -c 'Have a nice day' "$work/out")" -ge 1 ] || fail "the credits are not on standard output"

# ---- Closing at any moment; a second key in the farewell's fade ----------------------
# Alt+F4 through the window manager (XTest, as a user types it), paused in the twist:
# the window goes at once, the program ends with the credits on the console.
mkdir "$work/close" && cd "$work/close" || exit 1
start --seed 5
sleep 5.5
press space
sleep 0.3
xdotool key alt+F4 2>/dev/null
gone=
for _ in $(seq 10); do
    xdotool search --onlyvisible --pid $pid >/dev/null 2>&1 || { gone=1; break; }
    sleep 0.05
done
[ -n "$gone" ] || fail "Alt+F4 left the window up for half a second"
ended
code=$?
[ $code -eq 0 ] || fail "exit $code after Alt+F4, expected 0: $(cat "$work/err")"
grep -q 'Have a nice day' "$work/out" || fail "Alt+F4: no credits on standard output"
# A key, then another during the farewell's fade: the second closes the credits.
start --seed 5
sleep 5.5
press x
sleep 0.3
closing_press y
ended
code=$?
[ $code -eq 0 ] || fail "exit $code after the second key, expected 0: $(cat "$work/err")"
grep -q 'Have a nice day' "$work/out" || fail "the second key: no credits on standard output"

# ---- Seeks from a paused moment: Shift 1 s, Ctrl 30 s, the wheel 5 s; a held arrow ----
mkdir "$work/seek" && cd "$work/seek" || exit 1
start --seed 5
press Pause
sleep 0.3
# The scroller's first frame: the twist, the fire, presents, title, scroller (the logo
# and the half-tone logo, a frame each, go with the scenes they introduce).
for _ in $(seq 5); do press Next; sleep 0.05; done
sleep 1.5
base=$(shot)
at=$(seconds_of "$base")
case "$base" in *-scroller.png) ;; *) fail "Page Down five times showed '$base', not the scroller" ;; esac
check_seek() {  # key, seconds it moves, what
    local name
    press "$1"
    sleep 1
    name=$(shot)
    at=$(plus "$at" "$2")
    # The seek counts from the paused clock, within a refresh of the picture's moment.
    awk -v a="$(seconds_of "$name")" -v b="$at" 'BEGIN { exit !(a >= b - 0.03 && a <= b + 0.03) }' ||
        fail "$3: '$name', expected the moment of $(name_of "$at")"
    at=$(seconds_of "$name")
}
check_seek shift+Right 1 "Shift+Right"
check_seek ctrl+Right 30 "Ctrl+Right"
check_seek ctrl+Left -30 "Ctrl+Left"
check_seek shift+Left -1 "Shift+Left"
xdotool click --window "$window" 5  # the wheel down: 5 s back
sleep 1
name=$(shot)
expected=$(plus "$at" -5)
awk -v a="$(seconds_of "$name")" -v b="$expected" 'BEGIN { exit !(a >= b - 0.5 && a <= b + 1.5) }' ||
    fail "the wheel down: '$name', expected about $expected s"
running || fail "the program ended during the seeks: $(cat "$work/err")"
kill $pid 2>/dev/null
wait $pid 2>/dev/null
pid=

mkdir "$work/held" && cd "$work/held" || exit 1
start --seed 5
press Pause
sleep 0.3
xdotool keydown --window "$window" Right
sleep 1.5
xdotool keyup --window "$window" Right
sleep 0.3
first=$(shot)
sleep 1.5
second=$(shot)
[ "$(seconds_of "$first")" != 0.00 ] || fail "a held Right did not move the picture"
[ "$(seconds_of "$first")" = "$(seconds_of "$second")" ] ||
    fail "after the release the picture ran on from '$first' to '$second'"
running || fail "the held Right ended the program"
kill $pid 2>/dev/null
wait $pid 2>/dev/null
pid=

# ---- Page Down past the last scene while playing ----------------------------------
mkdir "$work/pgdn" && cd "$work/pgdn" || exit 1
start --seed 5
for _ in $(seq 20); do press Next; sleep 0.1; done
farewell_seen || fail "Page Down past the last scene did not reach the end"
sleep 2.5
running || fail "Page Down past the last scene closed the program"
closing_press Escape  # not fullscreen: the show's key, which closes the window now
ended || fail "Esc on the credits (not fullscreen): exit $?: $(cat "$work/err") $(tail -n 3 "$work/out")"

# ---- Esc in fullscreen ------------------------------------------------------------
mkdir "$work/esc" && cd "$work/esc" || exit 1
start --seed 5 --fullscreen
sleep 1
size() { xdotool getwindowgeometry "$window" 2>/dev/null | awk '/Geometry/ { print $2 }'; }
full=$(size)
press Escape
sleep 1
[ "$(size)" != "$full" ] || fail "Esc did not leave fullscreen (still $full)"
sleep 4.5     # past the first key test
running && ! grep -q 'Have a nice day' "$work/out" || fail "Esc in fullscreen ended the show"
press Escape
farewell_seen || fail "Esc out of fullscreen is not the show's key"
kill $pid 2>/dev/null
wait $pid 2>/dev/null
pid=

# ---- --screenshot-dir ---------------------------------------------------------------
mkdir "$work/dir" "$work/shots" "$work/gone" && cd "$work/dir" || exit 1
start --seed 5 --screenshot-dir "$work/shots"
sleep 1
press F4
press shift+F4
sleep 1
ls "$work/shots"/nocturn-*-start-up.png >/dev/null 2>&1 || fail "F4 wrote nothing into --screenshot-dir: $(ls "$work/shots")"
ls "$work/shots"/nocturn-*-start-up-exact.png >/dev/null 2>&1 || fail "Shift+F4 wrote no exact screenshot"
file "$work/shots"/nocturn-*-start-up-exact.png | grep -q '640 x 400\|720 x 400' ||
    fail "Shift+F4's text screen: $(file "$work/shots"/nocturn-*-exact.png)"
[ -z "$(ls nocturn-* 2>/dev/null)" ] || fail "screenshots landed in the current folder"
kill $pid 2>/dev/null
wait $pid 2>/dev/null
start --seed 5 --screenshot-dir "$work/gone"
rmdir "$work/gone"
sleep 0.5
press F4
sleep 1
grep -q "$work/gone.*No such file or directory" "$work/err" ||
    fail "a screenshot into a removed folder: $(cat "$work/err")"
running || fail "a failed screenshot ended the program"
kill $pid 2>/dev/null
wait $pid 2>/dev/null
pid=

finish "window end"
