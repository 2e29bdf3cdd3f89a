#!/usr/bin/env bash
# terminal_pty.sh: the show in a scripted terminal on a pty (tools/term_harness.cpp),
# which answers as a real terminal does, stops reading, types keys and sends signals at
# set moments, and says what it was left showing:
#   - a Ctrl+C while the terminal has stopped reading for 60 ms is a key like any
#     other: the farewell is drawn and the show ends (the tty throws nothing away);
#   - SIGTERM, SIGHUP and a second Ctrl+C while the terminal does not read at all end
#     the program within a second, and once it reads on it is left as it was: the
#     normal screen, the cursor shown, automatic margins;
#   - a reply in two pieces half a second apart is a reply, not a key; one that comes
#     80 ms after its question is not left for the shell when SIGTERM ends the show;
#   - a cell size beyond any real terminal's is not believed;
#   - a forced mode the terminal said it lacks: one line, the best mode it has (exit 2
#     with --terminal-strict);
#   - a locale that is not UTF-8 gets ASCII only; NO_COLOR no colours (unless asked).
#   bash tests/terminal_pty.sh path/to/nocturn source-dir
# shellcheck disable=SC2317  # the cases' functions are called through the table below
# shellcheck source=tests/harness.bash
source "$(dirname "$0")/harness.bash"
nocturn=$(realpath "$1")
harness=$(dirname "$nocturn")/term_harness
make_work
export LC_ALL=C.UTF-8 TERM=xterm-256color
unset TMUX STY NO_COLOR
value() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }

# run NAME HARNESS-OPTIONS... -- NOCTURN-OPTIONS...: the show in the harness; its report
# in $work/NAME, its standard error in $work/NAME.err, its choice in $work/NAME.log.
run() {
  local name=$1; shift
  local options=()
  while [ "$1" != -- ]; do options+=("$1"); shift; done
  shift
  # With $shell_after set, a shell holds the terminal for that many seconds after the
  # program (its exit code kept, a SIGTERM passed on): what reaches the terminal then is
  # echoed on its screen, as at a shell's prompt.
  local command='exec "$0" "$@" 2>"'"$work/$name.err"'"'
  [ -n "${shell_after:-}" ] && command='"$0" "$@" 2>"'"$work/$name.err"'" </dev/tty & pid=$!
    trap "kill -TERM \$pid" TERM; wait $pid; code=$?
    while kill -0 $pid 2>/dev/null; do wait $pid; code=$?; done; sleep '"$shell_after"'; exit $code'
  NOCTURN_TERMINAL_LOG=$work/$name.log timeout 120 "$harness" "${options[@]}" --report "$work/$name" -- \
    sh -c "$command" "$nocturn" --terminal --seed 1 "$@"
  [ -s "$work/$name" ] || { fail "$name: the harness gave no report"; return 1; }
  [ "$(value started "$work/$name")" = 1 ] || [ "${expect_no_start:-}" = 1 ] || fail "$name: the show never took the terminal"
}
# given_back NAME: the terminal left on the normal screen, the cursor shown, autowrap on.
given_back() {
  local r=$work/$1
  [ "$(value alternate "$r")" = 0 ] || fail "$1: left on the alternate screen"
  [ "$(value cursor "$r")" = 1 ] || fail "$1: the cursor left hidden"
  [ "$(value autowrap "$r")" = 1 ] || fail "$1: automatic margins left off"
}
expect_exit() {
  local got; got=$(value exit "$work/$1")
  [ "$got" = "$2" ] || fail "$1: exit $got, expected $2: $(head -c 300 "$work/$1.err")"
}

# Each case a function, run in a subshell of its own, a few at once: its lines into
# $work/NAME.out, its failures its exit code.
ctrl_c() {
  local at=$1
  # The key 40 ms into the stop: it comes when the terminal reads on, in one write with
  # the answer to the pacing question.
  run "ctrl-c-$at" --at "$at:stop:60" --at "$((at + 40)):key:ctrl-c" -- || return
  expect_exit "ctrl-c-$at" 0
  local farewell ended
  farewell=$(value farewell "$work/ctrl-c-$at") ended=$(value ended "$work/ctrl-c-$at")
  echo "ctrl-c at $at ms, the terminal not reading for 60 ms: farewell after $farewell ms, the end after $ended ms"
  # The farewell comes after the fade (about 0.3 s from a graphics scene), and the end
  # about 1.5 s after it.
  [ "$farewell" -ge 0 ] && [ "$farewell" -le 2000 ] ||
    fail "ctrl-c-$at: the farewell came $farewell ms after the key (the picture froze)"
  [ "$ended" -le 3500 ] || fail "ctrl-c-$at: ended $ended ms after the key (the farewell lasts about 1.5 s)"
  given_back "ctrl-c-$at"
}

# A terminal that stops reading for good (the emulator stopped) at 8 s, the signals at 11 s.
stalled() {
  local name=$1 code=$2; shift 2
  run "stalled-$name" --at 8000:stop "$@" -- || return
  expect_exit "stalled-$name" "$code"
  local ended; ended=$(value ended "$work/stalled-$name")
  echo "stalled, $name: ended $ended ms after the last signal"
  [ "$ended" -le 1000 ] || fail "stalled-$name: ended $ended ms after the signal (at most 1000)"
  given_back "stalled-$name"
}

# A terminal that answers 80 ms after each question (a link's round trip), SIGTERM
# during the show: the answer to the last picture's question is not left for the shell
# (its prompt showed "^[[?64;1;2;...c").
late_reply() {
  shell_after=2 run late-reply --delay 80 --at 10500:signal:TERM -- || return
  expect_exit late-reply 143
  given_back late-reply
  if sed -n '/^normal:/,$p' "$work/late-reply" | grep -q '\[?6[0-9;]*c'; then
    fail "late-reply: a reply meant for the show reached the shell: $(grep -o '.\[?6[0-9;]*c' "$work/late-reply" | head -1)"
  fi
}

# Every DA1 reply in two pieces, 500 ms apart: no key, the show plays on until SIGTERM.
split_replies() {
  run split --split 500 --at 7000:signal:TERM -- || return
  expect_exit split 143
  [ "$(value first-farewell "$work/split")" = -1 ] || fail "split: a reply in two pieces was taken for a key (the farewell came)"
  given_back split
}

# Cell sizes no real terminal has, in a terminal with sixels (where they size the image).
cell_size() {
  local cell=$1
  run "cell-$cell" --as vt340 --cell "$cell" --at 5000:signal:TERM -- || return
  expect_exit "cell-$cell" 143
  local ended pixels
  ended=$(value ended "$work/cell-$cell")
  [ "$ended" -le 1000 ] || fail "cell-$cell: ended $ended ms after SIGTERM"
  pixels=$(sed -n 's/^cells .* of \(.*\) pixels$/\1/p' "$work/cell-$cell.log")
  case $cell in
    9x18) [ "$pixels" = 9x18 ] || fail "cell-$cell: a real cell size not taken: $pixels" ;;
    *) [ "$pixels" = 10x20 ] || fail "cell-$cell: drawn with cells of $pixels pixels (not believable: the usual 10x20)" ;;
  esac
}

# A forced mode the terminal said it lacks: the best mode it has, one line saying so;
# strictly, exit 2 and the terminal as it was.
forced() {
  local as=$1 asked=$2 best=$3 name="forced-$2-in-$1"
  run "$name" --as "$as" --at 4000:signal:TERM -- --terminal-mode "$asked" || return
  expect_exit "$name" 143
  local mode; mode=$(value mode "$work/$name.log")
  [ "$mode" = "$best" ] || fail "$name: drawn in $mode, expected $best"
  { [ "$(wc -l <"$work/$name.err")" = 1 ] && grep -q -- "--terminal-mode $asked" "$work/$name.err"; } ||
    fail "$name: not one line naming --terminal-mode $asked: $(cat "$work/$name.err")"
  expect_no_start=1 run "$name-strict" --as "$as" -- --terminal-mode "$asked" --terminal-strict
  expect_exit "$name-strict" 2
  [ "$(wc -l <"$work/$name-strict.err")" = 1 ] || fail "$name-strict: not one line: $(cat "$work/$name-strict.err")"
  given_back "$name-strict"
}
# What the terminal has, asked for strictly, plays.
forced_present() {
  run forced-kitty-strict --as kitty --at 4000:signal:TERM -- --terminal-mode kitty --terminal-strict || return
  expect_exit forced-kitty-strict 143
  [ -s "$work/forced-kitty-strict.err" ] && fail "forced-kitty-strict: $(cat "$work/forced-kitty-strict.err")"
  return 0
}

# The locale's character set: UTF-8 gets block symbols, C (ASCII) none of them, in the
# picture, the text screen and the console's text after.
locale_run() {
  local locale=$1
  LC_ALL=$locale run "locale-$locale" --at 14000:key:x -- || return
  expect_exit "locale-$locale" 0
  local high; high=$(value high-bytes "$work/locale-$locale")
  echo "LC_ALL=$locale: $high bytes beyond ASCII"
  if [ "$locale" = C.UTF-8 ]; then
    [ "$high" -gt 10000 ] || fail "locale-$locale: only $high bytes of UTF-8 (no block symbols?)"
  else
    [ "$high" = 0 ] || fail "locale-$locale: $high bytes beyond ASCII in a locale of ASCII (mojibake)"
  fi
}

# NO_COLOR: no colour added unless asked for on the command line (or NO_COLOR empty).
no_color() {
  local name=$1 variable=$2 colours=$3; shift 3
  NO_COLOR=$variable run "no-color-$name" --at 6000:signal:TERM -- "$@" || return
  local n; n=$(value colour-sequences "$work/no-color-$name")
  echo "NO_COLOR=$variable $*: $n colour sequences"
  if [ "$colours" = 0 ]; then [ "$n" = 0 ] || fail "no-color-$name: $n colour sequences under NO_COLOR"
  else [ "$n" -gt 0 ] || fail "no-color-$name: no colours"; fi
}

cases=(
  "ctrl_c 5000" "ctrl_c 6000" "ctrl_c 7000"
  "stalled sigterm 143 --at 11000:signal:TERM" "stalled sighup 129 --at 11000:signal:HUP"
  "stalled sigint-twice 130 --at 11000:signal:INT --at 11100:signal:INT"
  "late_reply" "split_replies"
  "cell_size 100000x100000" "cell_size 40000x40000" "cell_size 30000x65536" "cell_size 1x1" "cell_size 9x18"
  "forced xterm kitty symbols" "forced xterm sixels symbols" "forced kitty sixels kitty" "forced vt340 kitty sixels"
  "forced_present"
  "locale_run C.UTF-8" "locale_run C" "locale_run POSIX"
  "no_color set 1 0" "no_color empty '' 1" "no_color asked 1 1 --terminal-colours 256"
)
at_once=${NOCTURN_PTY_AT_ONCE:-4}
pids=()
# A case's failures are its subshell's exit code.
run_case() {
  local failures=0
  eval "$1"
  return "$failures"
}
for i in "${!cases[@]}"; do
  run_case "${cases[$i]}" >"$work/case.$i" 2>&1 &
  pids[i]=$!
  while [ "$(jobs -rp | wc -l)" -ge "$at_once" ]; do sleep 0.2; done
done
for i in "${!cases[@]}"; do
  wait "${pids[$i]}"
  failures=$((failures + $?))
  cat "$work/case.$i"
done

finish "terminal pty"
