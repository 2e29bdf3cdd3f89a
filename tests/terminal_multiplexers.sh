#!/usr/bin/env bash
# terminal_multiplexers.sh: the show behind GNU screen, which has no alternate screen
# unless told, erases to the terminal's own background and has no 24-bit colours (it
# reads "38;2;R;G;B" as five colours of its own). screen runs three times:
#   - in a tmux pane of 120x45, as a user starts it from tmux in a desktop terminal:
#     TMUX and COLORTERM=truecolor inherited (behind tmux Chafa finds 24-bit colours,
#     and the terminal outside says it has them);
#   - in a tmux pane of 100x40, TMUX inherited, screen's windows given
#     TERM=xterm-256color by its screenrc (as often advised for 256 colours);
#   - in a tmux pane of 80x30, with neither;
#   - in xterm under Xvfb (120x45, its background magenta, a colour the show never
#     draws, where xterm's own is white), in tmux there, TMUX inherited: the real
#     terminal's pixels. Left out where Xvfb, xterm, ffmpeg, xdotool or xwininfo is missing.
# Each time, on the text screen and on the logo, every cell has a background of the
# program's (none left to the terminal's own: in xterm, no pixel of its background)
# and the logo is in the 256-colour palette (not in screen's basic colours, as 24-bit
# colours come out there); after the end the console's text is on a clean screen (the
# farewell's lines, which are the credits', not left above it); during the show and
# after it nothing of the queries is in the pane's title (nor xterm's). Skipped where
# screen is not installed.
#   bash tests/terminal_multiplexers.sh path/to/nocturn source-dir
# shellcheck source=tests/terminal_common.bash
source "$(dirname "$0")/terminal_common.bash" "$1"
skip_without screen

# In the xterm run: the window, and how many of its pixels show its own background.
xterm_window=""
xterm_background="#ff00ff"
background_pixels() {
  local geometry width height
  geometry=$(xwininfo -id "$xterm_window" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }')
  read -r width height <<<"$geometry"
  # Inside xterm's border of two pixels (drawn in the background colour), without the
  # mouse pointer (drawn in it too).
  ffmpeg -loglevel error -f x11grab -draw_mouse 0 -video_size $((width - 8))x$((height - 8)) -grab_x 4 -grab_y 4 -i "$DISPLAY" \
    -frames:v 1 -f rawvideo -pix_fmt rgb24 - | od -An -v -tx1 -w3 | grep -c '^ ff 00 ff$'
}

# colours_painted NAME WHAT: the pane captured as NAME: no cell on the terminal's own
# background; with WHAT "picture", also no more than 1 in 100 cells in the basic colours.
colours_painted() {
  local name=$1 what=$2 width height cells unpainted basic distinct
  read -r width height < <(tmux_ display-message -t show -p '#{pane_width} #{pane_height}')
  read -r _ cells _ unpainted _ basic _ distinct < <("$pane_cells" colours "$width" "$height" <"$work/$name.pane")
  echo "$name: $unpainted of $cells cells on the terminal's background, $basic in the basic colours, $distinct colours"
  [ "$unpainted" -eq 0 ] || fail "$name: $unpainted of $cells cells on the terminal's own background (white in xterm)"
  if [ "$what" = picture ] && [ $((basic * 100)) -gt "$cells" ]; then
    fail "$name: $basic of $cells cells in the basic colours (24-bit colours through screen?)"
  fi
  if [ -n "$xterm_window" ]; then
    local pixels
    pixels=$(background_pixels)
    echo "$name: $pixels pixels of xterm's background"
    # One cell may be the cursor's, which xterm draws in its own colours where it is
    # unfocused or caught in a redraw (a run under load saw 78 pixels: 6x13, one cell);
    # the faults leave whole rows and the picture's surround.
    [ "$pixels" -le "$xterm_cell" ] || fail "$name: $pixels pixels of xterm's own background in its window (more than one cell, $xterm_cell)"
  fi
  return 0
}

# titles_clean WHEN: nothing of the queries in the pane's title, nor in xterm's.
titles_clean() {
  local title
  for title in "$(tmux_ display-message -t show -p '#{pane_title}')" \
    "$([ -n "$xterm_window" ] && xdotool getwindowname "$xterm_window")"; do
    case $title in *Gi=*|*a=q*|*'[>'*|*16t*|*'[?'*) fail "$1: a title is '$title'" ;; esac
  done
}

# behind_screen LABEL ENVIRONMENT [SCREENRC]: the show behind screen in the session
# "show" (made by the caller), screen started with the ENVIRONMENT's assignments (@TMUX@:
# the TMUX that the pane's programs have; the session's shell is started without it)
# and the line SCREENRC in its screenrc.
behind_screen() {
  label=$1
  local environment=$2 tmux_variable
  echo "${3:-}" >"$work/$label.screenrc"
  tmux_variable=$(tmux_ display-message -t show -p '#{socket_path},#{pid},#{session_id}' | tr -d '$')
  environment=${environment//@TMUX@/$tmux_variable}
  # screen in the pane, a shell in it (its TERM screen's own, STY set); screen takes
  # tmux's alternate screen.
  tmux_ send-keys -t show "env $environment SCREENRC=$work/$label.screenrc screen -q bash --norc --noprofile" Enter
  local since=$SECONDS
  until alternate_on && tmux_ capture-pane -t show -p | grep -q 'bash-'; do
    [ $((SECONDS - since)) -ge 30 ] && { fail "$label: screen's shell gave no prompt within 30 s"; return 1; }
    sleep 0.1
  done
  run_env="NOCTURN_TERMINAL_LOG=$work/$label.log" run_nocturn --terminal --seed 1 --key-at 12
  # screen holds tmux's alternate screen from its start: the show's start is its text.
  if wait_for "$label-text" 30 '[ "$letters" -gt 100 ]'; then colours_painted "$label-text" text; fi
  # The logo: a fifth of the cells symbols, two thirds lit.
  cells=$(tmux_ display-message -t show -p '#{e|*:#{pane_width},#{pane_height}}')
  if wait_for "$label-logo" 30 '[ "$symbols" -gt $((cells / 5)) ] && [ "$lit" -gt $((cells * 2 / 3)) ]'; then
    colours_painted "$label-logo" picture
  fi
  titles_clean "$label during the show"
  # After the end: the console's text, its farewell line once.
  wait_for_end 60 || return 1
  local code
  code=$(cat "$work/code" 2>/dev/null)
  [ "$code" = 0 ] || fail "$label: exit code $code, expected 0: $(cat "$work/err")"
  plain >"$work/$label-after.txt"
  [ "$(grep -c 'Have a nice day and visit' "$work/$label-after.txt")" -eq 1 ] ||
    fail "$label: the farewell's lines left above the console's text: $(grep -n 'Have a nice day' "$work/$label-after.txt" | tr '\n' ' ')"
  grep -q '^Quibex Nocturn 64K intro' "$work/$label-after.txt" || fail "$label: no console text after the show"
  titles_clean "$label after the show"
  echo "$label: $(grep -E '^(mode|colours)' "$work/$label.log" | tr '\n' ' ')"
  tmux_ kill-session -t show
}

new_session 120 45
behind_screen screen-in-tmux "TMUX=@TMUX@ COLORTERM=truecolor"
new_session 100 40
behind_screen screen-xterm-term "TMUX=@TMUX@" "term xterm-256color"
new_session 80 30
behind_screen screen ""

if command -v Xvfb xterm ffmpeg xdotool xwininfo >/dev/null; then
  # shellcheck source=tools/xvfb.bash
  source "$(dirname "$0")/../tools/xvfb.bash"
  start_xvfb 131 170 1024x768x24 || exit 1
  # The session of new_session, but in the xterm (tmux's status line off).
  # Its cursor green: one in the colour of the cell's background (the text screen's
  # black) is drawn in xterm's own, and the text screen shows DOS's cursor.
  xterm -geometry 120x45+0+0 -bg "$xterm_background" -cr '#00ff00' -e tmux -u -L "$tmux_socket" -f /dev/null new-session -s show \
    -c "$work" "env -i PATH=$PATH HOME=$work TERM=tmux-256color LC_ALL=C.UTF-8 bash --norc --noprofile" \; \
    set -g status off >"$work/xterm.out" 2>&1 &
  xterm_process=$!
  at_exit "kill $xterm_process 2>/dev/null"
  since=$SECONDS
  until [ -n "$(tmux_ capture-pane -t show -p 2>/dev/null | tr -d ' \n')" ]; do
    [ $((SECONDS - since)) -ge 60 ] && { fail "xterm: tmux's shell gave no prompt within 60 s"; break; }
    sleep 0.1
  done
  xterm_window=$(xdotool search --onlyvisible --class xterm 2>/dev/null | head -1)
  [ -n "$xterm_window" ] || fail "xterm: its window not found"
  # A cell's pixels: the window less its border of two pixels, over 120x45 cells.
  xterm_cell=$(xwininfo -id "$xterm_window" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print int((w - 4) / 120) * int((h - 4) / 45) }')
  behind_screen screen-in-xterm "TMUX=@TMUX@"
else
  echo "xterm: left out (Xvfb, xterm, ffmpeg, xdotool or xwininfo is not installed)"
fi

finish "terminal multiplexers" "($(elapsed) s)"
