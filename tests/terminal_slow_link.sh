#!/usr/bin/env bash
# terminal_slow_link.sh: the show in a scripted terminal that reads at 100 KB/s
# (tools/term_harness.cpp, on a pty whose buffers hold what it has not read yet, as a
# network link's do), matched picture by picture against the same show read without
# a limit: each picture's lag is how much later it came than the picture of the free
# run nearest to it in colour. Throughout the show's first 45 s (text, logo, twist,
# fire, plasmas) and its key: at 100x40 in 256 colours and at 120x45 in 24-bit colour
# (xterm's defaults), 99 pictures in 100 no more than 0.5 s behind (0.34 s measured
# at the scene changes, 0.2 s elsewhere; on a machine at a load of 60 the free run the
# others are matched against stalls now and then, which shows as a few late pictures),
# nine in ten within 0.2 s, and the key's farewell within 0.2 s of where it comes without the limit;
# then kitty's images, the key pressed in the plasma, its farewell within 0.2 s too.
#   bash tests/terminal_slow_link.sh path/to/nocturn source-dir
# shellcheck source=tests/harness.bash
source "$(dirname "$0")/harness.bash"
nocturn=$(realpath "$1")
harness=$(dirname "$nocturn")/term_harness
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

# The free runs (their pictures the reference), then the slow ones, two at once.
play free-256 100x40 xterm --pictures "$work/free-256.pictures" -- --terminal-colours 256 --key-at 45 &
COLORTERM=truecolor play free-24 120x45 xterm --pictures "$work/free-24.pictures" -- --key-at 45 &
wait
play slow-256 100x40 xterm --rate "$rate" --match "$work/free-256.pictures" --lags "$work/slow-256.lags" -- \
  --terminal-colours 256 --key-at 45 &
COLORTERM=truecolor play slow-24 120x45 xterm --rate "$rate" --match "$work/free-24.pictures" \
  --lags "$work/slow-24.lags" -- --key-at 45 &
wait
play kitty-free 100x40 kitty -- --key-at 37 &
play kitty-slow 100x40 kitty --rate "$rate" -- --key-at 37 &
wait

for depth in 256 24; do
  r=$work/slow-$depth
  [ -s "$r" ] || continue
  pictures=$(value pictures "$r") median=$(value lag-median "$r") p90=$(value lag-p90 "$r")
  p99=$(value lag-p99 "$r") most=$(value lag-max "$r")
  echo "slow-$depth: $pictures pictures at $rate bytes/s, lag median ${median} ms, 90th percentile ${p90} ms," \
    "99th ${p99} ms, largest ${most} ms"
  [ "${pictures:-0}" -ge 200 ] || fail "slow-$depth: only ${pictures:-0} pictures matched"
  [ "${p90:-9999}" -le 200 ] || fail "slow-$depth: the 90th percentile of the lag is ${p90} ms (at most 200)"
  [ "${p99:-9999}" -le 500 ] || fail "slow-$depth: the 99th percentile of the lag is ${p99} ms (at most 500): $(sort -k2 -n -r "$work/slow-$depth.lags" | head -3 | tr '\n' ' ')"
done
grep -q '^mode kitty' "$work/kitty-slow.log" || fail "kitty-slow: not drawn in kitty's images"
for pair in "free-256 slow-256" "free-24 slow-24" "kitty-free kitty-slow"; do
  read -r free slow <<<"$pair"
  a=$(value first-farewell "$work/$free") b=$(value first-farewell "$work/$slow")
  [ "${a:--1}" -ge 0 ] && [ "${b:--1}" -ge 0 ] || { fail "$slow: no farewell ($a, $b)"; continue; }
  echo "$slow: the key's farewell at $b ms, $((b - a)) ms after the free link's"
  [ $((b - a)) -le 200 ] || fail "$slow: the key's farewell $((b - a)) ms later over the slow link (at most 200)"
done

finish "terminal slow link" "($(($(date +%s) - started)) s)"
