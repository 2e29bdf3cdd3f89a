#!/usr/bin/env bash
# 86box.sh: how fast NOCTURN.COM plays on the PCs it was made for, timed by their cycles:
# 86Box (a PC emulator that times each instruction per processor, pairs them on a
# Pentium with its recompiler on, and charges each video card's bus per write to A000h)
# boots FreeDOS on each machine below, runs NOCTURN /SEED:n /TIMES:A:\TIMES.TXT
# fast-forwarded (which leaves the emulated clock as it is), and the per-scene table of
# all of them is printed (bench/dos/scene-table.sh: each scene's DOS length over its
# native length, the whole show, the refreshes a frame of the frame-loop scenes).
# A benchmark, not a test: 86Box and its ROM set cannot be had on the test machines;
# a run takes 80-150 s of wall time, several machines run at once, each on its own display.
#   bash bench/dos/86box.sh [--com FILE] [--seed N] [--machines LIST] [--jobs N]
#                           [--display N] [--native PATH] [--keep DIR] [--from DIR]
#     --com FILE     this NOCTURN.COM (default: built by tools/build-dos.sh)
#     --seed N       the show's seed (default 4242, one the tests do not use)
#     --machines L   comma-separated names from the list below (default: all)
#     --jobs N       machines run at once (default 5)
#     --display N    the first X display number to try (default 320; each run takes a free one)
#     --native PATH  the native program, for the scene boundaries (default build/nocturn)
#     --keep DIR     each machine's run (86box.cfg, TIMES.TXT, logs, the last screen) in DIR/NAME
#     --from DIR     no runs: the table of the records an earlier --keep DIR left
# Environment: EMU86 (the 86Box binary), ROMS86 (its ROM set, github:86Box/roms), KIT86
# (the team's 86Box kit: run-86box.sh, the boards' CMOS in cmos/, and ../freedos/ with
# the FreeDOS floppy; default /work/shared/86box), TIMEOUT86 (s a run, default 1500).
# Machines (86Box's names: machine, CPU family, speed, multiplier, video card):
#   dx2-w32p   486DX2-66, SiS 471 VLB, ET4000/W32p VLB   win471 i486dx2 66666666 2 et4000w32p_vlb
#   dx2-s3     486DX2-66, SiS 471 VLB, S3 86C805 VLB     win471 i486dx2 66666666 2 s3_86c805_vlb
#   dx4-w32p   486DX4-100, SiS 471 VLB, ET4000/W32p VLB  win471t idx4 100000000 3 et4000w32p_vlb
#   p90-trio   Pentium 90, i430FX PCI, S3 Trio64 PCI     p54tp4xe pentium_p54c 90000000 1.5 s3_trio64_pci
#   p133-trio  Pentium 133, i430FX PCI, S3 Trio64 PCI    p54tp4xe pentium_p54c 133333333 2.0 s3_trio64_pci
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
declare -A machine_settings=(
  [dx2-w32p]="win471 i486dx2 66666666 2 et4000w32p_vlb"
  [dx2-s3]="win471 i486dx2 66666666 2 s3_86c805_vlb"
  [dx4-w32p]="win471t idx4 100000000 3 et4000w32p_vlb"
  [p90-trio]="p54tp4xe pentium_p54c 90000000 1.5 s3_trio64_pci"
  [p133-trio]="p54tp4xe pentium_p54c 133333333 2.0 s3_trio64_pci"
)
all=dx2-w32p,dx2-s3,dx4-w32p,p90-trio,p133-trio
com="" seed=4242 machines=$all jobs=5 display=320 native=$source_dir/build/nocturn keep="" from=""
while [ $# -gt 0 ]; do
  case $1 in
    --com) com=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --machines) machines=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --display) display=$2; shift 2 ;;
    --native) native=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    --from) from=$2; shift 2 ;;
    -h | --help) sed -n '2,29s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "86box: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
[[ $seed =~ ^[0-9]+$ ]] || { echo "86box: --seed needs a whole number" >&2; exit 2; }
[[ $jobs =~ ^[1-9][0-9]*$ ]] || { echo "86box: --jobs needs a whole number" >&2; exit 2; }
[[ $display =~ ^[0-9]+$ ]] || { echo "86box: --display needs a whole number" >&2; exit 2; }
IFS=, read -r -a names <<<"$machines"
for name in "${names[@]}"; do
  [ -n "${machine_settings[$name]:-}" ] || { echo "86box: no machine $name (see --help)" >&2; exit 2; }
done
[ -x "$native" ] || { echo "86box: no native program $native (build it with CMake)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ -n "$from" ]; then
  runs=$from
  [ -f "$runs/seed" ] && seed=$(cat "$runs/seed")
else
  kit=${KIT86:-/work/shared/86box}
  [ -f "$kit/run-86box.sh" ] || { echo "86box: no 86Box kit in $kit (set KIT86)" >&2; exit 2; }
  [ -x "${EMU86:-}" ] || { echo "86box: no 86Box binary (set EMU86)" >&2; exit 2; }
  [ -d "${ROMS86:-}" ] || { echo "86box: no 86Box ROM set (set ROMS86)" >&2; exit 2; }
  if [ -z "$com" ]; then
    bash "$source_dir/tools/build-dos.sh" "$work/dos" >/dev/null
    com=$work/dos/NOCTURN.COM
  fi
  [ -s "$com" ] || { echo "86box: no NOCTURN.COM $com" >&2; exit 2; }
  if [ -n "$keep" ]; then mkdir -p "$keep"; runs=$(cd "$keep" && pwd); else runs=$work/runs; mkdir -p "$runs"; fi
  echo "$seed" >"$runs/seed"
  cp "$com" "$runs/NOCTURN.COM"
  # Each run its own display: the first free number from --display on, none given twice.
  next=$display
  free_display() {  # sets d, not in a subshell, so next moves on
    while [ -e "/tmp/.X11-unix/X$next" ] || [ -e "/tmp/.X$next-lock" ]; do next=$((next + 1)); done
    d=$next; next=$((next + 1))
  }
  running=0
  for name in "${names[@]}"; do
    if [ $running -ge "$jobs" ]; then wait -n || true; running=$((running - 1)); fi
    free_display
    echo "86box: $name on display :$d" >&2
    # shellcheck disable=SC2086  # the machine's five words
    ( ARGS86="/SEED:$seed /TIMES:A:\\TIMES.TXT" bash "$kit/run-86box.sh" "$runs/$name" "$runs/NOCTURN.COM" \
        ${machine_settings[$name]} "$d" >"$runs/$name.out" 2>&1 || echo "86box: $name failed: $(tail -n 2 "$runs/$name.out" | tr '\n' ' ')" >&2 ) &
    running=$((running + 1))
  done
  wait
fi

"$native" --headless --seed "$seed" --trace "$work/native.txt" >/dev/null
records=()
for name in "${names[@]}"; do
  if [ -s "$runs/$name/TIMES.TXT" ]; then records+=("$name=$runs/$name/TIMES.TXT")
  else echo "86box: $name left no /TIMES record" >&2; fi
done
[ ${#records[@]} -gt 0 ] || { echo "86box: no machine gave a /TIMES record" >&2; exit 1; }
size=$(stat -c %s "$runs/NOCTURN.COM" 2>/dev/null || echo '?')
bash "$source_dir/bench/dos/scene-table.sh" "$work/native.txt" \
  "NOCTURN.COM ($size bytes) in 86Box, /SEED:$seed /TIMES, DOS clock over native" "${records[@]}"
[ ${#records[@]} -eq ${#names[@]} ]
