#!/usr/bin/env bash
# terminal_emulators.sh: the show in real terminal emulators under a private Xvfb
# (xterm as a VT340 and as itself, mlterm, kitty on software OpenGL), each window
# 120x45 cells with a pure green cursor: what the terminal's replies made the program
# choose, the plasma's colours at the picture's centre, no cursor over the picture (the
# window focused, so that its cursor is the filled green block, not the hollow outline
# an unfocused mlterm or kitty draws in black; and the check's own control: after the
# end, where the cursor is shown, its green is seen),
# no black picture among 120 grabbed during the plasma (kitty's images), and after the
# end the terminal as it was (its modes, the normal screen, the cursor, automatic
# margins). A terminal that is not installed is left out; with none, the test is
# skipped (exit 77). NOCTURN_EMULATOR_PICTURES=DIR keeps the screenshots there.
#   bash tests/terminal_emulators.sh path/to/nocturn source-dir
# shellcheck source=tests/harness.bash
source "$(dirname "$0")/harness.bash"
nocturn=$(realpath "$1")
relay=$(dirname "$nocturn")/term_relay
make_work
skip_without Xvfb ffmpeg xdotool

# shellcheck source=tools/xvfb.bash
source "$(dirname "$0")/../tools/xvfb.bash"
start_xvfb 131 170 1280x1024x24 || exit 1

# The mean colour "R G B" of the middle ninth of a picture.
mean_colour() {
  ffmpeg -loglevel error -i "$1" -vf crop=iw/3:ih/3,scale=1:1:flags=area -f rawvideo -pix_fmt rgb24 - |
    od -An -tu1 | tr -s ' ' | sed 's/^ //'
}
# How many pixels of a picture are the cursor's pure green.
green_pixels() {
  ffmpeg -loglevel error -i "$1" -f rawvideo -pix_fmt rgb24 - | od -An -v -tx1 -w3 | grep -c '^ 00 ff 00$'
}

# play NAME EXPECTED-MODE COMMAND...: runs the show in the terminal COMMAND starts
# (the program to run follows it), up to a key at 52 s, with $extra_args, and looks at it.
extra_args=""
play() {
  local name=$1 expected=$2; shift 2
  local dir=$work/$name
  mkdir -p "$dir"
  cat >"$dir/run.sh" <<SCRIPT
stty -a >"$dir/before"
NOCTURN_TERMINAL_LOG="$dir/log" "$nocturn" --terminal --seed 1 --key-at 52 $extra_args 2>"$dir/err"
echo \$? >"$dir/code.tmp"
stty -a >"$dir/after"
"$relay" modes "$dir/modes"
mv "$dir/code.tmp" "$dir/code"
sleep 30
SCRIPT
  "$@" sh "$dir/run.sh" >"$dir/terminal.out" 2>&1 &
  local terminal=$!
  local since
  since=$(date +%s)
  until [ -s "$dir/log" ]; do
    if [ $(($(date +%s) - since)) -ge 60 ]; then fail "$name: the show did not start within 60 s"; kill $terminal; return; fi
    sleep 0.1
  done
  local started
  started=$(date +%s)
  # The terminal's window focused (no window manager under Xvfb: it is the only one).
  local window
  for window in $(xdotool search --onlyvisible --name '' 2>/dev/null); do xdotool windowfocus "$window" 2>/dev/null; done
  local mode
  mode=$(awk '$1 == "mode" { print $2 }' "$dir/log")
  [ "$mode" = "$expected" ] || fail "$name: detected $mode, expected $expected ($(grep reason "$dir/log"))"
  # The window is at the screen's top left; the picture's place from its cells.
  local cells
  cells=$(awk '$1 == "cells" { print $2, $4 }' "$dir/log" | tr 'x' ' ')
  read -r columns rows cw ch <<<"$cells"
  local width=$((columns * cw)) height=$((rows * ch))
  # The plasma (from 34 s to past 50 s of the show's clock): a screenshot at 37 s,
  # then 120 pictures of the centre in 4.8 s, none black.
  while [ $(($(date +%s) - started)) -lt 37 ]; do sleep 0.2; done
  ffmpeg -loglevel error -f x11grab -video_size "${width}x${height}" -i "$DISPLAY" -frames:v 1 "$dir/plasma.png"
  ffmpeg -loglevel error -f x11grab -framerate 25 -video_size $((width / 3))x$((height / 3)) \
    -grab_x $((width / 3)) -grab_y $((height / 3)) -i "$DISPLAY" -frames:v 120 \
    -vf scale=1:1:flags=area -f rawvideo -pix_fmt rgb24 - | od -An -v -tu1 -w3 >"$dir/frames"
  [ -n "${NOCTURN_EMULATOR_PICTURES:-}" ] && cp "$dir/plasma.png" "$NOCTURN_EMULATOR_PICTURES/$name-plasma.png"
  local black
  black=$(awk '$1 + $2 + $3 < 3' "$dir/frames" | wc -l)
  [ "$black" -eq 0 ] || fail "$name: $black of $(wc -l <"$dir/frames") pictures black during the plasma"
  read -r r g b <<<"$(mean_colour "$dir/plasma.png")"
  { [ "$b" -ge 8 ] && [ "$r" -le 4 ] && [ "$g" -le 4 ]; } ||
    fail "$name: the plasma's centre is $r,$g,$b (expected dark blue)"
  local green
  green=$(green_pixels "$dir/plasma.png")
  [ "$green" -eq 0 ] || fail "$name: $green pixels of the cursor's green over the picture"
  # The end: the farewell, exit 0, the terminal as it was.
  since=$(date +%s)
  until [ -s "$dir/code" ]; do
    if [ $(($(date +%s) - since)) -ge 60 ]; then fail "$name: the run did not end"; kill $terminal; return; fi
    sleep 0.2
  done
  [ "$(cat "$dir/code")" = 0 ] || fail "$name: exit $(cat "$dir/code"): $(cat "$dir/err")"
  cmp -s "$dir/before" "$dir/after" || fail "$name: stty -a differs after the run"
  ffmpeg -loglevel error -f x11grab -video_size "${width}x${height}" -i "$DISPLAY" -frames:v 1 "$dir/after.png"
  [ -n "${NOCTURN_EMULATOR_PICTURES:-}" ] && cp "$dir/after.png" "$NOCTURN_EMULATOR_PICTURES/$name-after.png"
  # The control: the shell's cursor, shown after the end, is seen by the same count (a
  # check that cannot see this terminal's cursor could not fail over the picture).
  green=$(green_pixels "$dir/after.png")
  [ "$green" -gt 0 ] || fail "$name: no green cursor seen after the end: the cursor check cannot see this terminal's cursor"
  # 1049 reset: the normal screen; 25 set: the cursor shown; 7 set: automatic margins.
  local want
  for want in "1049 2" "25 1" "7 1"; do
    grep -qx "$want" "$dir/modes" || grep -qx "${want% *} none" "$dir/modes" ||
      fail "$name: mode ${want% *} is $(grep "^${want% *} " "$dir/modes") after the end, expected ${want#* }"
  done
  grep -q ' none' "$dir/modes" && echo "$name: the terminal does not report $(grep ' none' "$dir/modes" | cut -d' ' -f1 | tr '\n' ' ')"
  echo "$name: $(grep -E '^(mode|colours|symbols|reason)' "$dir/log" | tr '\n' ' ')"
  kill $terminal 2>/dev/null
  wait $terminal 2>/dev/null
}

tried=0
if command -v xterm >/dev/null; then
  tried=1
  play xterm-vt340 sixels xterm -ti vt340 -geometry 120x45+0+0 -cr '#00ff00' -e
  play xterm symbols xterm -geometry 120x45+0+0 -cr '#00ff00' -e
fi
if command -v mlterm >/dev/null; then
  tried=1
  play mlterm sixels mlterm -g 120x45+0+0 --crbg='#00ff00' --crfg='#00ff00' -e
fi
if command -v kitty >/dev/null; then
  tried=1
  # shellcheck disable=SC2317  # play runs it, by name
  kitty_() {
    LIBGL_ALWAYS_SOFTWARE=1 kitty -o initial_window_width=120c -o initial_window_height=45c \
      -o remember_window_size=no -o placement_strategy=top-left -o window_padding_width=0 \
      -o cursor='#00ff00' -o cursor_blink_interval=0 "$@"
  }
  play kitty kitty kitty_
  # Chafa's database has no kitty graphics for TERM=xterm: a forced mode draws all the same.
  extra_args="--terminal-mode kitty"
  play kitty-forced kitty kitty_ env TERM=xterm
  extra_args=""
fi
[ $tried -eq 1 ] || { echo "skipped: no terminal emulator installed"; exit 77; }

finish "terminal emulators"
