#!/usr/bin/env bash
# terminal_slow_link.sh: the show in a terminal of 100x40 under tmux in 256 colours,
# through a link of 100 KB/s (tools/term_relay.cpp, which holds what it cannot carry
# yet, as a network link's buffers do), against the same link without a limit: the
# moments the pane shows the logo, the fire and the plasma may be late by no more than
# a second, and a key's effect (the farewell) by no more than a second and a half;
# then the same for kitty's images in a scripted terminal that reads at that speed
# (tools/term_harness.cpp), the key pressed in the plasma.
#   bash tests/terminal_slow_link.sh path/to/nocturn source-dir
# shellcheck source=tests/terminal_common.bash
source "$(dirname "$0")/terminal_common.bash" "$1"
relay=$(dirname "$nocturn")/term_relay
rate=${NOCTURN_LINK_RATE:-100000}

new_session 100 40

# One run through the relay (with these options): the milliseconds from the show's start to each scene, and from the key to the
# farewell, into $work/times.$1 ("logo T", "fire T", "plasma T", "key T").
timed_run() {
  local name=$1; shift
  tmux_ send-keys -t show clear Enter
  sleep 0.5
  local program=$nocturn
  nocturn=$relay run_nocturn "$@" -- "$program" --terminal --seed 1
  wait_for "$name-logo" 40 '[ $symbols -gt 1000 ] && [ $letters -eq 0 ]' || return 1
  echo "logo $(($(date +%s%N) / 1000000 - show_ms))" >"$work/times.$name"
  wait_for "$name-fire" 60 '[ $band2_red -gt 300 ] && [ $band0_lit -eq 0 ]' || return 1
  echo "fire $(($(date +%s%N) / 1000000 - show_ms))" >>"$work/times.$name"
  wait_for "$name-plasma" 90 '[ $blue -gt 1000 ] && [ $red -eq 0 ]' || return 1
  echo "plasma $(($(date +%s%N) / 1000000 - show_ms))" >>"$work/times.$name"
  sleep 3
  local key_ms=$(($(date +%s%N) / 1000000))
  tmux_ send-keys -t show x
  wait_for "$name-farewell" 200 'plain | grep -q "Have a nice day and visit"' || return 1
  echo "key $(($(date +%s%N) / 1000000 - key_ms))" >>"$work/times.$name"
  wait_for_end 60
  [ "$(cat "$work/code")" = 0 ] || fail "$name: exit $(cat "$work/code"): $(cat "$work/err")"
  check_given_back "$name"
}
# The show's start in milliseconds, once it has taken the terminal.
show_ms=0
wait_for_start_ms() { wait_for_start && show_ms=$(($(date +%s%N) / 1000000)); }
wait_for() {
  local name=$1 deadline=$2 condition=$3
  if [ -z "$show_started" ]; then wait_for_start_ms || return 1; fi
  while :; do
    capture "$name"
    summary "$name"
    eval "$condition" && return 0
    if [ $(($(date +%s) - show_started)) -ge "$deadline" ] || [ -s "$work/code" ]; then
      fail "$name: not seen within ${deadline}s ($("$pane_cells" summary <"$work/$name.pane" | tr '\n' ' '))"
      return 1
    fi
    sleep 0.05
  done
}

# Kitty's images through the same speed, in a scripted terminal that answers as kitty
# (tools/term_harness.cpp: tmux has no kitty graphics, and a forced mode the terminal
# lacks is drawn as the best one it has): the key at 37 s of the show's clock, in the
# plasma, and the milliseconds from the show's start to the farewell, into
# $work/times.$1 ("farewell T").
harness=$(dirname "$nocturn")/term_harness
kitty_run() {
  local name=$1; shift
  NOCTURN_TERMINAL_LOG=$work/$name.log "$harness" --as kitty --size 100x40 "$@" --report "$work/$name.report" -- \
    "$nocturn" --terminal --seed 1 --key-at 37 2>"$work/$name.err"
  grep -q '^mode kitty' "$work/$name.log" || fail "$name: not drawn in kitty's images: $(cat "$work/$name.log")"
  local farewell; farewell=$(awk '$1 == "first-farewell" { print $2 }' "$work/$name.report")
  [ "${farewell:--1}" -ge 0 ] || { fail "$name: no farewell"; return 1; }
  echo "farewell $farewell" >"$work/times.$name"
  [ "$(awk '$1 == "exit" { print $2 }' "$work/$name.report")" = 0 ] || fail "$name: exit: $(cat "$work/$name.err")"
  [ "$(awk '$1 == "alternate" { print $2 }' "$work/$name.report")" = 0 ] || fail "$name: left on the alternate screen"
}

timed_run free
timed_run slow --rate "$rate"
kitty_run kitty-free
kitty_run kitty-slow --rate "$rate"
# compare FREE SLOW: each moment's lag over the slow link, within its limit.
compare() {
  [ -s "$work/times.$1" ] && [ -s "$work/times.$2" ] || return 0
  local what free slow lag limit
  while read -r what free; do
    slow=$(awk -v w="$what" '$1 == w { print $2 }' "$work/times.$2")
    [ -n "$slow" ] || continue
    lag=$((slow - free))
    limit=1000
    [ "$what" = key ] || [ "$what" = farewell ] && limit=1500
    echo "$2: $what: ${free} ms without a limit, ${slow} ms at $rate bytes/s: ${lag} ms later"
    [ "$lag" -le "$limit" ] || fail "$2: $what: ${lag} ms later over the slow link (at most $limit)"
  done <"$work/times.$1"
}
compare free slow
compare kitty-free kitty-slow

finish "terminal slow link" "($(elapsed) s)"
