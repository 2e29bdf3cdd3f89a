#!/usr/bin/env bash
# window_backend.sh: the SDL window as a user meets it, under a private Xvfb:
# no display at all, a run ended by a keystroke, Ctrl+C as a keystroke, SIGTERM.
#   bash tests/window_backend.sh path/to/nocturn source-dir
# shellcheck source=tests/harness.bash
source "$(dirname "$0")/harness.bash"
nocturn=$1
make_work

# Without a display the window cannot open: one message naming --headless, exit 1.
env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER= "$nocturn" >"$work/out" 2>"$work/err"
code=$?
[ $code -eq 1 ] || fail "no display: exit $code, expected 1"
grep -q -- '--headless' "$work/err" || fail "no display: message does not name --headless: $(cat "$work/err")"
[ "$(wc -l <"$work/err")" -eq 1 ] || fail "no display: expected one line: $(cat "$work/err")"

# A private X server.
# shellcheck source=tools/xvfb.bash
source "$(dirname "$0")/../tools/xvfb.bash"
start_xvfb 90 130 || exit 1

# A keystroke at 1 s is seen at the first key test (the first twist frame); exit 0.
timeout 60 "$nocturn" --key-at 1 --trace "$work/trace" >"$work/out" 2>"$work/err"
code=$?
[ $code -eq 0 ] || fail "key-at: exit $code: $(cat "$work/err")"
grep -q 'Have a nice day and visit' "$work/out" || fail "key-at: no farewell line on standard output"
[ "$(tail -1 "$work/trace")" = "exit 0" ] || fail "key-at: trace does not end with exit 0"

# Ctrl+C once is a keystroke: the show takes its leave through the farewell and the
# window closes after its linger, exit 0. (With job control on, the background job does
# not start with SIGINT ignored, as a script's jobs otherwise do.)
set -m
"$nocturn" >"$work/out" 2>"$work/err" &
pid=$!
set +m
sleep 2
kill -INT $pid
wait $pid
code=$?
[ $code -eq 0 ] || fail "Ctrl+C: exit $code"
grep -q 'Have a nice day and visit' "$work/out" || fail "Ctrl+C: no farewell"

# SIGTERM ends it at once and cleanly: exit 143, the trace complete.
"$nocturn" --trace "$work/trace2" >"$work/out" 2>"$work/err" &
pid=$!
sleep 2
kill -TERM $pid
wait $pid
code=$?
[ $code -eq 143 ] || fail "SIGTERM: exit $code, expected 143"
[ "$(tail -1 "$work/trace2" 2>/dev/null)" = "exit 143" ] || fail "SIGTERM: trace does not end with exit 143"
grep -q 'Have a nice day' "$work/out" && fail "SIGTERM: the farewell ran"

finish "window backend"
