#!/usr/bin/env bash
# terminal_sizes.sh: the show in terminals from 100x40 to the largest a terminal can
# say (65535x65535 cells), under `script` into a file: the program's memory stays
# bounded whatever the size (the picture is drawn no larger than it gains detail), and
# a fatal signal (SIGTRAP, SIGSEGV) still gives the terminal back before it takes its
# course.
#   bash tests/terminal_sizes.sh path/to/nocturn source-dir
# shellcheck source=tests/terminal_script.bash
source "$(dirname "$0")/terminal_script.bash" "$1"

# sized NAME COLUMNS ROWS SIGNAL EXPECTED: the show in a terminal of that size for 12 s
# (into the graphics), its peak memory, then SIGNAL and the exit code expected.
sized() {
  local name=$1 columns=$2 rows=$3 signal=$4 expected=$5
  local dir=$work/$name
  mkdir -p "$dir"
  run_script "$dir" "$columns" "$rows"
  set -m
  sleep 120 | TERM=xterm-256color script -qfc "sh $dir/run.sh" "$dir/typescript" >/dev/null &
  groups+=("$(jobs -p %%)")
  set +m
  started "$name" "$dir" || return
  local pid
  pid=$(cat "$dir/pid")
  sleep 12
  local peak
  peak=$(awk '$1 == "VmHWM:" { print int($2 / 1024) }' /proc/"$pid"/status 2>/dev/null)
  kill -"$signal" "$pid"
  local since
  since=$(date +%s)
  until [ -s "$dir/code" ]; do
    [ $(($(date +%s) - since)) -ge 20 ] && { fail "$name: still running after SIG$signal"; kill -KILL "$pid"; return; }
    sleep 0.05
  done
  echo "$name: ${columns}x${rows} cells, at most ${peak:-?} MB, exit $(cat "$dir/code") after SIG$signal"
  [ -n "$peak" ] && [ "$peak" -le 200 ] || fail "$name: ${peak:-?} MB at its peak (at most 200)"
  [ "$(cat "$dir/code")" = "$expected" ] || fail "$name: exit $(cat "$dir/code"), expected $expected: $(head -3 "$dir/err")"
  cmp -s "$dir/before" "$dir/after" || fail "$name: stty -a differs: $(diff "$dir/before" "$dir/after" | head -4)"
  [ "$(grep -a -o $'\e\\[?1049[hl]' "$dir/typescript" | tail -1)" = $'\e[?1049l' ] ||
    fail "$name: the alternate screen not left at the end"
}

sized small 100 40 TERM 143
sized large 1000 500 TERM 143
sized huge 4000 2000 TRAP $((128 + 5))
sized largest 65535 65535 SEGV $((128 + 11))

finish "terminal sizes"
