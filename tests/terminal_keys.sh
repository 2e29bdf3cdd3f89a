#!/usr/bin/env bash
# terminal_keys.sh: short runs in a terminal under tmux, ended early, each leaving the
# terminal as it found it: a key (the show takes its leave through the farewell),
# Ctrl+C twice (exit 130), a stop and continue from outside, SIGTERM (exit 143); in
# 256 colours as tmux's TERM says, and refitted when the terminal shrinks below the
# text screen's 80x25.
#   bash tests/terminal_keys.sh path/to/nocturn source-dir
# shellcheck source=tests/terminal_common.bash
source "$(dirname "$0")/terminal_common.bash" "$1"

new_session 100 40

# A key once the graphics are up: the farewell, the credits, exit 0. The colours are
# the 256-colour palette's (tmux's TERM promises no more); the text screen is
# centred at column 10.
run_nocturn --terminal --trace "$work/trace"
wait_for text 15 'plain | grep -q "^ \{10\}CPU Vendor name"' &&
  { grep -q $'\e\[38;5;' "$work/text.pane" || fail "key: the text is not in 256 colours"; }
wait_for logo 25 '[ $symbols -gt 1000 ] && [ $letters -eq 0 ]' &&
  { [ $truecolour -eq 0 ] || fail "key: 24-bit colours in a 256-colour terminal"; }
tmux_ send-keys -t show x
wait_for_end 60
[ "$(cat "$work/code")" = 0 ] || fail "key: exit $(cat "$work/code"), expected 0: $(cat "$work/err")"
presents=$(grep -c '^[0-9]' "$work/trace")
[ "$presents" -lt 3000 ] || fail "key: the show did not end early ($presents presents)"
check_given_back "key"
plain | grep -q '^Have a nice day and visit' || fail "key: no farewell on the normal screen"

# The terminal shrinks below 80x25 while the text screen is up: the text screen is
# drawn in block symbols at 4:3 instead, and as text again when it grows back.
tmux_ send-keys -t show clear Enter
run_nocturn --terminal
wait_for shrink-before 15 'plain | grep -q "CPU Vendor name"'
tmux_ resize-window -t show -x 60 -y 20
wait_for shrunk 15 '[ $symbols -gt 50 ] && [ $letters -eq 0 ] && ! plain | grep -q "CPU Vendor"'
tmux_ resize-window -t show -x 100 -y 40
wait_for grown 15 'plain | grep -q "^ \{10\}CPU Vendor name" || [ $symbols -gt 1000 ]'
tmux_ send-keys -t show C-c
sleep 0.5
tmux_ send-keys -t show C-c
wait_for_end 60
# A second Ctrl+C may come before or after the show has taken the first one's leave.
code=$(cat "$work/code")
[ "$code" = 130 ] || [ "$code" = 0 ] || fail "Ctrl+C twice: exit $code, expected 130 (or 0 after the farewell)"
check_given_back "Ctrl+C"

# Stopped from outside (SIGTSTP): the terminal is the shell's while the show waits,
# and the show's again when it continues.
tmux_ send-keys -t show clear Enter
run_nocturn --terminal
wait_for stop 15 'plain | grep -q "CPU Vendor name"'
kill -TSTP "$(cat "$work/pid")"
wait_for_screen off 30 || fail "stopped: still on the alternate screen"
stty -a -F "$(tmux_ display-message -t show -p '#{pane_tty}')" >"$work/stopped"
cmp -s "$work/before" "$work/stopped" || fail "stopped: stty -a differs: $(diff "$work/before" "$work/stopped" | head -5)"
kill -CONT "$(cat "$work/pid")"
wait_for_screen on 30 || fail "continued: not on the alternate screen again"
tmux_ send-keys -t show x
wait_for_end 60
[ "$(cat "$work/code")" = 0 ] || fail "stop and continue: exit $(cat "$work/code"), expected 0"
check_given_back "stop and continue"

# SIGTERM ends it at once: exit 143, no farewell, the terminal given back.
tmux_ send-keys -t show clear Enter
run_nocturn --terminal
wait_for sigterm 15 'plain | grep -q "CPU Vendor name"'
kill -TERM "$(cat "$work/pid")"
wait_for_end 60
[ "$(cat "$work/code")" = 143 ] || fail "SIGTERM: exit $(cat "$work/code"), expected 143"
check_given_back "SIGTERM"
plain | grep -q 'Have a nice day' && fail "SIGTERM: the farewell ran"
plain | grep -q '^CPU Vendor name' || fail "SIGTERM: the report is not on the normal screen"

finish "terminal keys" "($(elapsed) s)"
