#!/usr/bin/env bash
# bochs-speed.sh: how fast NOCTURN.COM plays on a Pentium-class PC. Builds it, boots it
# on FreeDOS in Bochs (tools/run-dos.sh --pc bochs) at the given emulated instruction
# rate with the clock tied to the instruction count (sync=none: every run repeats
# exactly), runs it with /TIMES, and prints per scene the DOS clock's length beside the
# native program's, then the whole show's ratio (the DOS clock to the last present over
# the native one). A benchmark, not a test: a whole show takes Bochs some 5 minutes.
#   bash bench/dos/bochs-speed.sh [--ips N] [--native PATH] [--times FILE] [--keep DIR]
#     --ips N       emulated instructions a second (default 100000000)
#     --native PATH the native program (default build/nocturn)
#     --times FILE  a /TIMES record from an earlier run instead of a new one
#     --keep DIR    the run's files (TIMES.TXT, the emulator's log) stay in DIR
# The scenes are told apart by their numbers of presents, from the scene table.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
ips=100000000 native=$source_dir/build/nocturn times="" keep=""
while [ $# -gt 0 ]; do
  case $1 in
    --ips) ips=$2; shift 2 ;;
    --native) native=$2; shift 2 ;;
    --times) times=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    -h | --help) sed -n '2,14s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "bochs-speed: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
[[ $ips =~ ^[1-9][0-9]*$ ]] || { echo "bochs-speed: --ips needs a whole number" >&2; exit 2; }
[ -x "$native" ] || { echo "bochs-speed: no native program $native (build it with CMake)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -n "$keep" ] && mkdir -p "$keep" && out=$(cd "$keep" && pwd) || out=$work/run

if [ -z "$times" ]; then
  bash "$source_dir/tools/build-dos.sh" "$work/dos" >/dev/null
  bash "$source_dir/tools/run-dos.sh" --pc bochs --headless --ips "$ips" --com "$work/dos/NOCTURN.COM" \
    --keep "$out" -- /SEED:1234 /TIMES:TIMES.TXT >/dev/null
  times=$out/TIMES.TXT
fi
[ -s "$times" ] || { echo "bochs-speed: the run left no /TIMES record" >&2; exit 1; }
"$native" --headless --seed 1234 --trace "$work/native.txt" >/dev/null

# The scene table (show/scenes.cpp): name and frames, in order; a count named by a
# constant is looked up where the scenes and effects define it.
sed -n 's/^ *{"\([^"]*\)", SceneKind::[a-zA-Z]*, \([A-Za-z0-9]*\),.*/\1|\2/p' "$source_dir/show/scenes.cpp" |
  while IFS='|' read -r name frames; do
    if ! [[ $frames =~ ^[0-9]+$ ]]; then
      frames=$(cat "$source_dir"/show/*.cpp "$source_dir"/effects/*.h |
               sed -n "s/.*constexpr int $frames = \([0-9]*\);.*/\1/p" | head -n 1)
    fi
    [ -n "$frames" ] || { echo "bochs-speed: cannot read the frames of scene $name" >&2; exit 1; }
    echo "$name|$frames"
  done >"$work/scenes.txt"
[ "$(wc -l <"$work/scenes.txt")" -eq 17 ] || { echo "bochs-speed: the scene table did not read as 17 scenes" >&2; exit 1; }
tr -d '\r' <"$times" >"$work/dos.txt"
awk -v ips="$ips" '
  FNR == 1 { file++ }
  file == 1 { split($0, s, "|"); name[++scenes] = s[1]; presents[scenes] = s[2]; next }
  $1 == "exit" { next }
  file == 2 { native[$1] = $2; last = $1; next }
  file == 3 { dos[$1] = $2; dosLast = $1 }
  END {
    if (dosLast != last) { printf "bochs-speed: %d presents on DOS, %d native\n", dosLast + 1, last + 1 > "/dev/stderr"; exit 1 }
    printf "NOCTURN.COM on FreeDOS in Bochs, %d instructions a second, sync=none, /TIMES\n", ips
    printf "%-24s %8s %10s %10s %7s\n", "scene", "presents", "DOS s", "native s", "ratio"
    first = 0
    for (i = 1; i <= scenes; ++i) {
      if (presents[i] == 0) continue
      end = first + presents[i]
      # A scene lasts from its first present to the next scene'"'"'s first (the last: its own last).
      to = end <= last ? end : last
      d = (dos[to] - dos[first]) / 1e6; n = (native[to] - native[first]) / 1e6
      printf "%-24s %8d %10.3f %10.3f %7.3f\n", name[i], presents[i], d, n, (n > 0 ? d / n : 0)
      first = end
    }
    printf "%-24s %8d %10.3f %10.3f %7.3f\n", "whole show (to the last present)", last + 1, dos[last] / 1e6,
           native[last] / 1e6, dos[last] / native[last]
  }' "$work/scenes.txt" "$work/native.txt" "$work/dos.txt"
