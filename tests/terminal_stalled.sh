#!/usr/bin/env bash
# terminal_stalled.sh: the show in a terminal that stops reading (`script` writing
# into a pipe that nobody reads, as a stalled link or a frozen terminal): SIGTERM, a
# second Ctrl+C (SIGINT) and SIGHUP each end the program within a second, with 143,
# 130 and 129, and its terminal's modes given back.
#   bash tests/terminal_stalled.sh path/to/nocturn source-dir
# shellcheck source=tests/terminal_script.bash
source "$(dirname "$0")/terminal_script.bash" "$1"
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# stalled NAME EXPECTED SIGNAL...: the show under `script` into a pipe nobody reads;
# once its output is stuck, the signals one after another, and the time to the end.
stalled() {
  local name=$1 expected=$2; shift 2
  local dir=$work/$name
  mkdir -p "$dir"
  run_script "$dir" 100 40
  # Standard input a pipe that stays open; standard output one that is never read.
  # (Job control on: a background job's SIGINT is then not ignored.)
  set -m
  # shellcheck disable=SC2216  # the sleeps are the two ends of the link, meant not to read
  sleep 120 | TERM=xterm-256color script -qfc "sh $dir/run.sh" /dev/null | sleep 120 &
  groups+=("$(jobs -p %%)")
  set +m
  started "$name" "$dir" || return
  local pid
  pid=$(cat "$dir/pid")
  # The first pictures fill every buffer on the way within a few seconds.
  sleep 6
  [ -s "$dir/code" ] && { fail "$name: ended before the signal: exit $(cat "$dir/code"): $(cat "$dir/err")"; return; }
  local start signal
  start=$(now_ms)
  for signal in "$@"; do
    kill -"$signal" "$pid"
    sleep 0.1
  done
  until [ -s "$dir/code" ]; do
    if [ $(($(now_ms) - start)) -ge 10000 ]; then fail "$name: still running 10 s after SIG$*"; kill -KILL "$pid"; return; fi
    sleep 0.02
  done
  local took=$(($(now_ms) - start - 100 * ($# - 1)))
  echo "$name: ended ${took} ms after the last signal, exit $(cat "$dir/code")"
  [ "$took" -le 1000 ] || fail "$name: ended ${took} ms after the signal (at most 1000)"
  [ "$(cat "$dir/code")" = "$expected" ] || fail "$name: exit $(cat "$dir/code"), expected $expected: $(cat "$dir/err")"
  cmp -s "$dir/before" "$dir/after" || fail "$name: stty -a differs: $(diff "$dir/before" "$dir/after" | head -4)"
}

stalled sigterm 143 TERM
stalled ctrl-c-twice 130 INT INT
stalled sighup 129 HUP

finish "terminal stalled"
