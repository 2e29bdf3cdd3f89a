#!/usr/bin/env bash
# terminal_multiplexers.sh: the show behind GNU screen, run in a tmux pane of 100x40
# (screen has no alternate screen unless told, erases to its own background and has no
# 24-bit colours): during the show more than 8 colours; after it the console's text on
# a clean screen (the farewell's lines not left above it) and nothing of the queries in
# the title.
# Skipped where screen is not installed.
#   bash tests/terminal_multiplexers.sh path/to/nocturn source-dir
# shellcheck source=tests/terminal_common.bash
source "$(dirname "$0")/terminal_common.bash" "$1"
skip_without screen

new_session 100 40
# screen in the pane, a shell in it (its TERM screen's own, STY set, TMUX inherited).
tmux_ send-keys -t show "SCREENRC=/dev/null screen -q bash --norc --noprofile" Enter
sleep 2
run_env="" run_nocturn --terminal --seed 1 --key-at 12
# The logo or its twist, at 7 s or so: more than screen's 8 colours.
sleep 9
capture logo
colours=$(grep -o $'\e\[[0-9;]*m' "$work/logo.pane" | grep -oE '[34]8;5;[0-9]+|[34]8;2;[0-9;]+|\[3[0-7]m|\[4[0-7]m' | sort -u | wc -l)
echo "screen: $colours colours in the pane during the show"
[ "$colours" -gt 8 ] || fail "screen: only $colours colours during the show (24-bit colours dropped?)"
# After the end: the console's text, its farewell line once.
wait_for_end 60
code=$(cat "$work/code" 2>/dev/null)
[ "$code" = 0 ] || fail "exit code $code, expected 0: $(cat "$work/err")"
plain >"$work/after.txt"
[ "$(grep -c 'Have a nice day and visit' "$work/after.txt")" -eq 1 ] ||
  fail "screen: the farewell's lines left above the console's text: $(grep -n 'Have a nice day' "$work/after.txt" | tr '\n' ' ')"
grep -q '^Quibex Nocturn 64K intro' "$work/after.txt" || fail "screen: no console text after the show"
title=$(tmux_ display-message -t show -p '#{pane_title}')
case $title in *Gi=*|*a=q*) fail "screen: the pane's title is '$title'" ;; esac
tmux_ send-keys -t show exit Enter

finish "terminal multiplexers" "($(elapsed) s)"
