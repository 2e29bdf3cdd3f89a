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
# The scenes are told apart by their numbers of presents, from the scene table
# (bench/dos/scene-table.sh, which bench/dos/86box.sh shares).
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

bash "$source_dir/bench/dos/scene-table.sh" "$work/native.txt" \
  "NOCTURN.COM on FreeDOS in Bochs, $ips instructions a second, sync=none, /TIMES" "bochs=$times"
