#!/usr/bin/env bash
# terminal_slow_link.sh: the show in a scripted terminal that reads at 100 KB/s
# (tools/term_harness.cpp, on a pty whose buffers hold what it has not read yet, as a
# network link's do), matched picture by picture against what a terminal shows of the
# show with nothing delaying it (tests/reference/term_reference.cpp: the show played headless,
# each picture drawn by the same painter at its moment on the show's clock): each
# picture's lag is how much later, on the show's clock (which the program's log reads
# at each picture it sends), it came than the last moment the show looked like it.
# Throughout the show's first 45 s (text, logo, twist, fire, plasmas) and its key: at
# 100x40 in 256 colours and at 120x45 in 24-bit colour (xterm's defaults), no picture
# more than 0.3 s behind, nine in ten within 0.2 s, and the key's farewell within 0.2 s;
# then kitty's images, the key pressed in the plasma, its farewell within 0.2 s of where
# it comes without the limit.
#   bash tests/terminal_slow_link.sh path/to/nocturn source-dir
# shellcheck source=tests/harness.bash
source "$(dirname "$0")/harness.bash"
nocturn=$(realpath "$1")
harness=$(dirname "$nocturn")/term_harness
reference=$(dirname "$nocturn")/term_reference
make_work
export LC_ALL=C.UTF-8 TERM=xterm-256color
unset TMUX STY NO_COLOR COLORTERM
rate=${NOCTURN_LINK_RATE:-100000}
started=$(date +%s)
value() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }

# play NAME SIZE AS [HARNESS-OPTIONS...] -- [NOCTURN-OPTIONS...]: one run into $work/NAME.
play() {
  local name=$1 size=$2 as=$3; shift 3
  local options=()
  while [ "$1" != -- ]; do options+=("$1"); shift; done
  shift
  NOCTURN_TERMINAL_LOG=$work/$name.log timeout 200 "$harness" --size "$size" --as "$as" "${options[@]}" \
    --report "$work/$name" -- "$nocturn" --terminal --seed 1 "$@" 2>"$work/$name.err"
  [ "$(value exit "$work/$name")" = 0 ] || fail "$name: exit $(value exit "$work/$name"): $(cat "$work/$name.err")"
  [ "$(value alternate "$work/$name")" = 0 ] || fail "$name: left on the alternate screen"
}

# The references, then the slow runs, two at once.
"$reference" --size 100x40 --colours 256 --key-at 45 "$work/reference-256.pictures" &
"$reference" --size 120x45 --colours truecolour --key-at 45 "$work/reference-24.pictures" &
wait
for depth in 256 24; do
  [ -s "$work/reference-$depth.pictures" ] || fail "no reference pictures in $depth colours"
done
play slow-256 100x40 xterm --rate "$rate" --match "$work/reference-256.pictures" --clock "$work/slow-256.log" \
  --lags "$work/slow-256.lags" -- --terminal-colours 256 --key-at 45 &
COLORTERM=truecolor play slow-24 120x45 xterm --rate "$rate" --match "$work/reference-24.pictures" \
  --clock "$work/slow-24.log" --lags "$work/slow-24.lags" -- --key-at 45 &
wait
play kitty-free 100x40 kitty -- --key-at 37 &
play kitty-slow 100x40 kitty --rate "$rate" -- --key-at 37 &
wait

for depth in 256 24; do
  r=$work/slow-$depth
  [ -s "$r" ] || continue
  pictures=$(value pictures "$r") median=$(value lag-median "$r") p90=$(value lag-p90 "$r")
  p99=$(value lag-p99 "$r") most=$(value lag-max "$r") farewell=$(value farewell-lag "$r")
  echo "slow-$depth: $pictures pictures at $rate bytes/s, lag median ${median} ms, 90th percentile ${p90} ms," \
    "99th ${p99} ms, largest ${most} ms; the key's farewell ${farewell} ms late"
  [ "${pictures:-0}" -ge 200 ] || fail "slow-$depth: only ${pictures:-0} pictures matched"
  [ "${p90:-9999}" -le 200 ] || fail "slow-$depth: the 90th percentile of the lag is ${p90} ms (at most 200)"
  [ "${most:-9999}" -le 300 ] || fail "slow-$depth: a picture ${most} ms behind the show (at most 300): $(sort -k2 -n -r "$work/slow-$depth.lags" | head -3 | tr '\n' ' ')"
  [ "${farewell:--1}" -ge 0 ] || fail "slow-$depth: no farewell"
  [ "${farewell:-9999}" -le 200 ] || fail "slow-$depth: the key's farewell ${farewell} ms late (at most 200)"
done
grep -q '^mode kitty' "$work/kitty-slow.log" || fail "kitty-slow: not drawn in kitty's images"
a=$(value first-farewell "$work/kitty-free") b=$(value first-farewell "$work/kitty-slow")
if [ "${a:--1}" -ge 0 ] && [ "${b:--1}" -ge 0 ]; then
  echo "kitty-slow: the key's farewell at $b ms, $((b - a)) ms after the free link's"
  [ $((b - a)) -le 200 ] || fail "kitty-slow: the key's farewell $((b - a)) ms later over the slow link (at most 200)"
else
  fail "kitty-slow: no farewell ($a, $b)"
fi

finish "terminal slow link" "($(($(date +%s) - started)) s)"
