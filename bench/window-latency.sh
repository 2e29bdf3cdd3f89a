#!/bin/bash
# window-latency.sh: the window as a user sees it, under Xvfb: from a key sent through
# XTest to the new picture in the window's pixels (read back through XShm), paused and
# playing, and the window's processor time while it plays.
#   bench/window-latency.sh [BUILD]        (default: build; needs libxtst-dev, xdotool)
# WINDOW_LATENCY_LAUNCHES=N sets the launches of each series (default 4, 13 seeks
# paused and 16 playing in each: 52 and 64 seeks), WINDOW_CPU=0 leaves the 35 s
# processor time measure out; NOCTURN_TEST_DISPLAYS="FIRST LAST" the X display numbers
# (default 300 to 399).
#
# Paused: the show paused 12 s in, then Right and Left in turn (5 s on, 5 s back): the
# first read of the window whose pixels differ from those before the key. Playing: 34 s
# in (the plasma, dark blue), Ctrl+Left and Ctrl+Right in turn (30 s back into the
# logo twist, grey, and on again): the first read whose mean green is past the middle
# between the two scenes'. Each key is a quick tap (press, release); 250 ms between
# keys. The processor time is user plus system time from /proc over wall time, 5 s to
# 35 s into the show (Xvfb's own not counted).
set -euo pipefail
source="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$source/build}"
launches="${WINDOW_LATENCY_LAUNCHES:-4}"
fail() { echo "window-latency.sh: $*" >&2; exit 1; }
[ -x "$build/nocturn" ] || fail "no program in $build (build it first)"
command -v xdotool >/dev/null || fail "xdotool not found (apt-get install xdotool)"
[ -f /usr/include/X11/extensions/XTest.h ] || fail "no XTest header (apt-get install libxtst-dev)"

work="$(mktemp -d)"
pid=""
stop_show() {
  [ -n "$pid" ] || return 0
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=""
}
trap 'stop_show; rm -rf "$work"' EXIT
source "$source/tools/xvfb.bash"
start_xvfb 300 399 || exit 1
cc -O2 -o "$work/window_latency" "$source/bench/window_latency.c" -lX11 -lXext -lXtst || fail "cannot build the probe"

# Starts the show (seed 1, the default size) and waits for its window: $pid, $window.
launch() {
  "$build/nocturn" --seed 1 >/dev/null 2>&1 &
  pid=$!
  window="$(timeout 20 xdotool search --sync --onlyvisible --name '^Nocturn' | head -1)" || fail "no window"
  started=$SECONDS
}

summary() {  # NAME FILE: min / median / max of the lines
  sort -n "$2" | awk -v name="$1" '{ v[NR] = $1 } END {
    if (NR == 0) { print name ": no figures"; exit }
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%s: %.1f / %.1f / %.1f ms (min / median / max over %d seeks)\n", name, v[1], m, v[NR], NR }'
}

: >"$work/paused"
: >"$work/playing"
for ((run = 1; run <= launches; ++run)); do
  launch
  sleep 12
  xdotool key --window "$window" Pause
  sleep 0.5
  "$work/window_latency" "$window" changed 13 Right Left >>"$work/paused" || fail "paused series $run failed"
  stop_show
  launch
  sleep 34
  "$work/window_latency" "$window" levels 16 Control+Left Control+Right >>"$work/playing" || fail "playing series $run failed"
  stop_show
done
summary "key to picture, paused" "$work/paused"
summary "key to picture, playing" "$work/playing"

if [ "${WINDOW_CPU:-1}" != 0 ]; then
  launch
  sleep 5
  a=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  sleep 30
  b=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  stop_show
  echo "processor time playing, 5 s to 35 s: $(echo "scale=3; ($b - $a) / $(getconf CLK_TCK) / 30" | bc) of a core"
fi
