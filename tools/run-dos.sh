#!/usr/bin/env bash
# run-dos.sh: plays NOCTURN.COM in DOSBox, with one command.
#   bash tools/run-dos.sh [OPTIONS] [-- NOCTURN-ARGUMENTS]
# Options:
#   --com FILE       the program (default build-dos/NOCTURN.COM; build it with tools/build-dos.sh)
#   --headless       no window and no sound; the console text goes to SCREEN.TXT
#   --keep DIR       the DOS drive C: is DIR and stays (TRACE.TXT, SCREEN.TXT, the
#                    screenshots DOSBox takes with Ctrl+F5 in DIR/capture); otherwise a
#                    temporary folder that is removed at the end
#   --cputype TYPE   DOSBox's processor (auto, 386, 386_slow, 486_slow, pentium_slow; default auto)
#   --cycles N       DOSBox's speed (default max)
#   --run LINE       a DOS command line to run in C: instead of NOCTURN.COM with the
#                    arguments (repeatable; they run in order, then DOSBox ends)
# Example, the run the DOS test compares with the native trace:
#   bash tools/run-dos.sh --headless --keep /tmp/dos -- /SEED:1234 /TRACE:TRACE.TXT
# and one that sees the exit code:
#   bash tools/run-dos.sh --headless --keep /tmp/dos --run 'NOCTURN.COM /SEED:x' \
#       --run 'IF ERRORLEVEL 1 ECHO refused> CODE.TXT'
# DOSBox ends by itself when the program has ended; its exit code is not the program's.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
com=$source_dir/build-dos/NOCTURN.COM
headless=0
keep=""
cputype=auto
cycles=max
lines=()
while [ $# -gt 0 ]; do
  case $1 in
    --com) com=$2; shift 2 ;;
    --headless) headless=1; shift ;;
    --keep) keep=$2; shift 2 ;;
    --cputype) cputype=$2; shift 2 ;;
    --cycles) cycles=$2; shift 2 ;;
    --run) lines+=("$2"); shift 2 ;;
    --) shift; break ;;
    -h | --help) sed -n '2,20s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "run-dos: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
command -v dosbox >/dev/null || { echo "run-dos: dosbox is not installed (apt-get install dosbox)" >&2; exit 2; }
[ -f "$com" ] || { echo "run-dos: no $com (bash tools/build-dos.sh builds it)" >&2; exit 2; }
# Without a display SDL 1.2 would draw DOSBox's window as text art on the terminal.
if [ $headless -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${SDL_VIDEODRIVER:-}" ]; then
  echo "run-dos: no display (DISPLAY is not set); run it on a desktop, under Xvfb, or with --headless" >&2
  exit 2
fi

if [ -n "$keep" ]; then
  mkdir -p "$keep"
  drive=$(cd "$keep" && pwd)
else
  drive=$(mktemp -d)
  trap 'rm -rf "$drive"' EXIT
fi
mkdir -p "$drive/capture"
cp "$com" "$drive/NOCTURN.COM"

if [ ${#lines[@]} -eq 0 ]; then
  lines=("NOCTURN.COM${*:+ $*}")
  [ $headless -eq 1 ] && lines[0]="${lines[0]} > SCREEN.TXT"
fi
cat >"$drive/dosbox.conf" <<EOF
[sdl]
output=surface
[dosbox]
captures=$drive/capture
memsize=16
[render]
frameskip=0
[cpu]
core=auto
cputype=$cputype
cycles=$cycles
[mixer]
nosound=true
[speaker]
pcspeaker=false
[autoexec]
mount c "$drive"
c:
$(printf '%s\n' "${lines[@]}")
exit
EOF

if [ $headless -eq 1 ]; then
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy dosbox -conf "$drive/dosbox.conf" -noconsole >"$drive/dosbox.log" 2>&1
else
  SDL_AUDIODRIVER=dummy dosbox -conf "$drive/dosbox.conf" -noconsole
fi
