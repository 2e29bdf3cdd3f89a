#!/usr/bin/env bash
# terminal_show.sh: the whole show in a terminal of 160x60 under tmux, in 24-bit
# colour, looked at as it plays: the text screen as text, the logo, the fire with a
# caption, the plasma, the farewell; then the terminal given back as it was and the
# console's text left on the normal screen, and nothing in the pane's title.
#   bash tests/terminal_show.sh path/to/nocturn source-dir
# shellcheck source=tests/terminal_common.bash
source "$(dirname "$0")/terminal_common.bash" "$1"

new_session 160 60
run_env=COLORTERM=truecolor run_nocturn --terminal --seed 1 --trace "$work/trace"

# The text screen as real text, centred (40 columns in, 17 rows down), light grey
# from the DAC in 24-bit colour.
wait_for text 15 'plain | grep -q "^ \{40\}CPU Vendor name"' &&
  {
    plain >"$work/text.txt"
    grep -q '^ \{40\}Quibex Nocturn 64K intro, for VGA and 386 or better\.$' "$work/text.txt" ||
      fail "text: no banner at column 40"
    [ "$(grep -n 'Quibex Nocturn' "$work/text.txt" | cut -d: -f1)" = 18 ] || fail "text: the banner is not on row 18"
    grep -q 'No Mouse driver detected' "$work/text.txt" || fail "text: the report says there is a mouse"
    grep -q $'\e\[38;2;170;170;170m' "$work/text.pane" || fail "text: not light grey in 24-bit colour"
    # The cursor where DOS writes next: the start of the line below the report.
    last=$(grep -n '[^ ]' "$work/text.txt" | tail -1 | cut -d: -f1)
    cursor=$(tmux_ display-message -t show -p '#{cursor_x} #{cursor_y} #{cursor_flag}')
    [ "$cursor" = "40 $last 1" ] || fail "text: the cursor is at '$cursor' (x y shown), expected '40 $last 1'"
  }
# The fade: the same text in a dimmer grey, through the DAC.
# shellcheck disable=SC2317  # called by wait_for's condition
dimmed() { grep -qE $'\e\\[38;2;([1-9][0-9]?|1[0-6][0-9]);\\1;\\1[;m]' "$work/fade.pane"; }
wait_for fade 20 'dimmed && plain | grep -q "CPU Vendor name"'
# The logo (or its twist): most of the 160x60 cells lit, mostly grey, in symbols.
wait_for logo 25 '[ $lit -gt 5000 ] && [ $grey -gt 3500 ] && [ $symbols -gt 3000 ] && [ $truecolour -gt 9000 ]'
# Fire in the bottom third, a grey caption in the middle one, nothing lit above.
wait_for fire 40 '[ $band2_red -gt 500 ] && [ $band1_grey -gt 100 ] && [ $band0_lit -eq 0 ]'
# The plasma: blue cells all over, no fire.
wait_for plasma 60 '[ $blue -gt 2000 ] && [ $red -eq 0 ]'
# The farewell's text screen, still on the alternate screen.
wait_for farewell 95 'alternate_on && plain | grep -q "^ \{40\}Have a nice day and visit"'

wait_for_end 60
code=$(cat "$work/code" 2>/dev/null)
[ "$code" = 0 ] || fail "exit code $code, expected 0: $(cat "$work/err")"
[ -s "$work/err" ] && fail "standard error not empty: $(cat "$work/err")"
[ "$(tail -1 "$work/trace")" = "exit 0" ] || fail "the trace does not end with exit 0"
check_given_back "end"
# Nothing of what the terminal was asked landed in the pane's title (tmux takes an APC
# string, such as kitty's query, for one).
title=$(tmux_ display-message -t show -p '#{pane_title}')
case $title in *Gi=*|*a=q*|*OK*) fail "the pane's title is '$title': a query landed there" ;; esac
# The console's text stays on the normal screen (and so in the scrollback).
plain >"$work/after.txt"
for line in "Quibex Nocturn 64K intro, for VGA and 386 or better." "CPU Vendor name" \
  "Thanks for watching." "Have a nice day and visit"; do
  grep -q "^$line" "$work/after.txt" || fail "after: '$line' not on the normal screen"
done

finish "terminal show" "($(elapsed) s)"
