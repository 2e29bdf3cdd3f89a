#!/usr/bin/env bash
# scene-table.sh: the per-scene table of one or more /TIMES records of NOCTURN.COM
# against the native program's trace of the same seed: each scene's length on the DOS
# clock over its native length (from the scene's first present to the next scene's
# first), the whole show (the DOS clock at the last present over the native one), and
# for the frame-loop scenes (fire, captions, scroller, particles, END) how many refreshes
# (of 14,268 us, mode 13h's 70.086 Hz) their frames take: the native count, then per
# record the mean, the most, and how many frames took more refreshes than natively.
#   bash bench/dos/scene-table.sh NATIVE-TRACE TITLE LABEL=TIMES-FILE [LABEL=TIMES-FILE...]
# With one record the table also gives the DOS and native seconds. Used by
# bench/dos/bochs-speed.sh and bench/dos/86box.sh.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -ge 3 ] || { echo "scene-table: usage: scene-table.sh NATIVE-TRACE TITLE LABEL=TIMES..." >&2; exit 2; }
native=$1 title=$2
shift 2
[ -s "$native" ] || { echo "scene-table: no native trace $native" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The scene table (show/scenes.cpp): name, kind and frames, in order; a count named by
# a constant is looked up where the scenes and effects define it.
sed -n 's/^ *{"\([^"]*\)", SceneKind::\([a-zA-Z]*\), \([A-Za-z0-9]*\),.*/\1|\2|\3/p' "$source_dir/show/scenes.cpp" |
  while IFS='|' read -r name kind frames; do
    if ! [[ $frames =~ ^[0-9]+$ ]]; then
      frames=$(cat "$source_dir"/show/*.cpp "$source_dir"/effects/*.h |
               sed -n "s/.*constexpr int $frames = \([0-9]*\);.*/\1/p" | head -n 1)
    fi
    [ -n "$frames" ] || { echo "scene-table: cannot read the frames of scene $name" >&2; exit 1; }
    echo "$name|$kind|$frames"
  done >"$work/scenes.txt"
[ "$(wc -l <"$work/scenes.txt")" -eq 17 ] || { echo "scene-table: the scene table did not read as 17 scenes" >&2; exit 1; }
labels=() files=()
for record in "$@"; do
  label=${record%%=*} file=${record#*=}
  [ -s "$file" ] || { echo "scene-table: no /TIMES record $file ($label)" >&2; exit 1; }
  labels+=("$label")
  tr -d '\r' <"$file" >"$work/dos.${#files[@]}.txt"
  files+=("$work/dos.${#files[@]}.txt")
done
IFS='|'
awk -v title="$title" -v labelList="${labels[*]}" '
  function refreshes(us) { return int(us / 14268.4 + 0.5) }
  BEGIN { records = split(labelList, label, "|") }
  FNR == 1 { file++ }
  file == 1 { split($0, s, "|"); name[++scenes] = s[1]; kind[scenes] = s[2]; presents[scenes] = s[3]; next }
  $1 == "exit" { next }
  file == 2 { native[$1] = $2; last = $1; next }
  { r = file - 2; dos[r, $1] = $2; dosLast[r] = $1 }
  END {
    for (r = 1; r <= records; ++r)
      if (dosLast[r] != last) {
        printf "scene-table: %s: %d presents on DOS, %d native\n", label[r], dosLast[r] + 1, last + 1 > "/dev/stderr"
        exit 1
      }
    print title
    one = records == 1
    printf "%-32s %8s %9s", "scene (DOS / native length)", "presents", "native s"
    if (one) printf " %9s", "DOS s"
    for (r = 1; r <= records; ++r) printf " %11s", label[r]
    printf "\n"
    first = 0
    for (i = 1; i <= scenes; ++i) {
      start[i] = first
      if (presents[i] == 0) continue
      end = first + presents[i]
      # A scene lasts from its first present to the next scene'"'"'s first (the last: its own last).
      to = end <= last ? end : last
      n = (native[to] - native[first]) / 1e6
      printf "%-32s %8d %9.3f", name[i], presents[i], n
      if (one) printf " %9.3f", (dos[1, to] - dos[1, first]) / 1e6
      for (r = 1; r <= records; ++r) printf " %11.3f", (n > 0 ? (dos[r, to] - dos[r, first]) / 1e6 / n : 0)
      printf "\n"
      first = end
    }
    printf "%-32s %8d %9.3f", "whole show (to the last present)", last + 1, native[last] / 1e6
    if (one) printf " %9.3f", dos[1, last] / 1e6
    for (r = 1; r <= records; ++r) printf " %11.3f", dos[r, last] / native[last]
    printf "\n\n"
    # The frame loops: each frame after a scene'"'"'s first against the one before it.
    printf "%-32s %8s", "refreshes a frame: mean, most,", "native"
    for (r = 1; r <= records; ++r) printf " %15s", label[r]
    printf "\n%-32s\n", "frames late (over the native)"
    for (i = 1; i <= scenes; ++i) {
      if (kind[i] != "frameLoop") continue
      lo = start[i] + 1; hi = start[i] + presents[i] - 1
      nmin = 1e9; nmax = 0
      for (f = lo; f <= hi; ++f) {
        k = refreshes(native[f] - native[f - 1])
        nmin = k < nmin ? k : nmin; nmax = k > nmax ? k : nmax
      }
      printf "%-32s %8s", name[i], nmin == nmax ? nmin : nmin "-" nmax
      for (r = 1; r <= records; ++r) {
        sum = 0; most = 0; late = 0
        for (f = lo; f <= hi; ++f) {
          k = refreshes(dos[r, f] - dos[r, f - 1])
          sum += k; most = k > most ? k : most
          late += k > refreshes(native[f] - native[f - 1])
        }
        printf " %15s", sprintf("%.2f %d %d", sum / (hi - lo + 1), most, late)
      }
      printf "\n"
    }
  }' "$work/scenes.txt" "$native" "${files[@]}"
