#!/usr/bin/env bash
# terminal_refusals.sh: where --terminal cannot play, one line on standard error
# naming --headless and exit code 2: standard output not a terminal, TERM=dumb or no
# TERM, a terminal too small; and nothing drawn.
#   bash tests/terminal_refusals.sh path/to/nocturn source-dir
# shellcheck source=tests/terminal_common.bash
source "$(dirname "$0")/terminal_common.bash" "$1"

check_refusal() {
  local what=$1 code=$2
  [ "$code" = 2 ] || fail "$what: exit $code, expected 2"
  [ "$(wc -l <"$work/err")" -eq 1 ] || fail "$what: expected one line: $(cat "$work/err")"
  grep -q -- '--headless' "$work/err" || fail "$what: the message does not name --headless: $(cat "$work/err")"
}

# Standard output redirected (here under no terminal at all, as in CI).
"$nocturn" --terminal >"$work/out" 2>"$work/err" </dev/null
check_refusal "redirected" $?
[ -s "$work/out" ] && fail "redirected: something was written to standard output"

# In a terminal: TERM=dumb, no TERM, and a terminal of 16x8.
new_session 100 40
for case in "dumb:env TERM=dumb" "unset:env -u TERM"; do
  name=${case%%:*}
  run_env=${case#*:}
  run_env=${run_env#env } run_nocturn --terminal
  wait_for_end 20 && check_refusal "TERM $name" "$(cat "$work/code")"
  check_given_back "TERM $name"
done
tmux_ resize-window -t show -x 16 -y 8
run_env="" run_nocturn --terminal
wait_for_end 20 && check_refusal "16x8" "$(cat "$work/code")"
grep -q '16x8' "$work/err" || fail "16x8: the message does not give the size: $(cat "$work/err")"

finish "terminal refusals" "($(elapsed) s)"
