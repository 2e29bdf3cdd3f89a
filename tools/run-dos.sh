#!/usr/bin/env bash
# run-dos.sh: plays NOCTURN.COM on a PC, with one command: DOSBox, or FreeDOS in Bochs
# (the strict one: it enforces real-mode segment limits) or in QEMU.
#   bash tools/run-dos.sh [OPTIONS] [-- NOCTURN-ARGUMENTS]
# Options:
#   --pc PC          dosbox (default), bochs or qemu
#   --com FILE       the program (default the newer of build/dos/NOCTURN.COM, which the
#                    test build makes, and build-dos/NOCTURN.COM; with neither, it is built
#                    into build/dos with tools/build-dos.sh)
#   --headless       no window and no sound; the console text goes to SCREEN.TXT and the
#                    PC ends after the program. In a window the PC stays at the DOS
#                    prompt on the credits, as DOS does, until the viewer closes it.
#   --keep DIR       the program's drive (C: in DOSBox, the floppy A: in Bochs and QEMU)
#                    is copied to DIR and stays (TRACE.TXT, SCREEN.TXT, DOSBox's Ctrl+F5
#                    screenshots in DIR/capture, the emulator's log); otherwise a
#                    temporary folder that is removed at the end
#   --run LINE       a DOS command line to run instead of NOCTURN.COM with the arguments
#                    (repeatable; they run in order)
#   --cputype TYPE   DOSBox's processor (auto, 386, 386_slow, 486_slow, pentium_slow; default auto)
#   --cycles N       DOSBox's speed (default max)
#   --device NAME    Bochs, QEMU: HIMEMX.EXE or JEMM386.EXE loaded by CONFIG.SYS (repeatable;
#                    'JEMM386.EXE NOVCPI' with its arguments)
#   --tool NAME      Bochs, QEMU: a program of tools/freedos onto the floppy (CWSDPMI.EXE,
#                    for --run 'CWSDPMI.EXE -p -s-' before the show)
#   --ips N          Bochs: emulated instructions a second (default 100000000)
#   --sync MODE      Bochs: none (headless default: the clock follows the instruction
#                    count, so runs repeat exactly) or realtime (window default)
#   --timeout S      Bochs, QEMU: gives up after S seconds (default 1800)
# Examples: the run the DOS test compares with the native trace, and the same on Bochs:
#   bash tools/run-dos.sh --headless --keep /tmp/dos -- /SEED:1234 /TRACE:TRACE.TXT
#   bash tools/run-dos.sh --pc bochs --headless --keep /tmp/dos -- /SEED:1234 /TRACE:TRACE.TXT
# and one that sees the exit code:
#   bash tools/run-dos.sh --headless --keep /tmp/dos --run 'NOCTURN.COM /SEED:x' \
#       --run 'IF ERRORLEVEL 1 ECHO refused> CODE.TXT'
# The exit code is not the program's: 0 when the PC ran to the end.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
pc=dosbox
com=""
headless=0
keep=""
cputype=auto
cycles=max
lines=()
pc_options=()
while [ $# -gt 0 ]; do
  case $1 in
    --*) [ "$1" = -- ] || [ "$1" = --help ] || [ "$1" = --window ] || [ "$1" = --headless ] || [ $# -ge 2 ] ||
           { echo "run-dos: $1 needs a value" >&2; exit 2; } ;;&
    --pc) pc=$2; shift 2 ;;
    --com) com=$2; shift 2 ;;
    --headless) headless=1; shift ;;
    --keep) keep=$2; shift 2 ;;
    --cputype) cputype=$2; shift 2 ;;
    --cycles) cycles=$2; shift 2 ;;
    --run) lines+=("$2"); shift 2 ;;
    --device | --tool | --ips | --sync | --timeout) pc_options+=("$1" "$2"); shift 2 ;;
    --) shift; break ;;
    -h | --help) sed -n '2,32s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "run-dos: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
case $pc in
  dosbox) command -v dosbox >/dev/null || { echo "run-dos: dosbox is not installed (apt-get install dosbox)" >&2; exit 2; } ;;
  bochs | qemu) ;;
  *) echo "run-dos: --pc must be dosbox, bochs or qemu" >&2; exit 2 ;;
esac
if [ ${#pc_options[@]} -gt 0 ] && [ $pc = dosbox ]; then
  echo "run-dos: ${pc_options[0]} is for --pc bochs or qemu" >&2
  exit 2
fi
# Without a display SDL 1.2 would draw DOSBox's window as text art on the terminal.
if [ $headless -eq 0 ] && [ -z "${DISPLAY:-}" ] && { [ $pc != dosbox ] || [ -z "${SDL_VIDEODRIVER:-}" ]; }; then
  echo "run-dos: no display (DISPLAY is not set); run it on a desktop, under Xvfb, or with --headless" >&2
  exit 2
fi

if [ -z "$com" ]; then
  for candidate in "$source_dir/build/dos/NOCTURN.COM" "$source_dir/build-dos/NOCTURN.COM"; do
    [ -f "$candidate" ] && { [ -z "$com" ] || [ "$candidate" -nt "$com" ]; } && com=$candidate
  done
  if [ -z "$com" ]; then
    echo "run-dos: building NOCTURN.COM into build/dos (tools/build-dos.sh)" >&2
    bash "$source_dir/tools/build-dos.sh" "$source_dir/build/dos" >&2
    com=$source_dir/build/dos/NOCTURN.COM
  fi
fi
[ -f "$com" ] || { echo "run-dos: no $com (bash tools/build-dos.sh builds it)" >&2; exit 2; }

if [ -n "$keep" ]; then
  mkdir -p "$keep"
  drive=$(cd "$keep" && pwd)
else
  drive=$(mktemp -d)
  trap 'rm -rf "$drive"' EXIT
fi

if [ ${#lines[@]} -eq 0 ]; then
  lines=("NOCTURN.COM${*:+ $*}")
  [ $headless -eq 1 ] && lines[0]="${lines[0]} > SCREEN.TXT"
fi

if [ $pc != dosbox ]; then
  window=(--window)
  [ $headless -eq 1 ] && window=()
  run_lines=()
  for line in "${lines[@]}"; do run_lines+=(--run "$line"); done
  exec bash "$source_dir/tools/boot-pc.sh" --pc $pc --com "$com" --out "$drive" ${window[@]+"${window[@]}"} \
    "${run_lines[@]}" ${pc_options[@]+"${pc_options[@]}"}
fi

mkdir -p "$drive/capture"
cp "$com" "$drive/NOCTURN.COM"
# The autoexec clears DOSBox's welcome box before the program starts; a window stays
# open at the prompt after it, a headless run ends. Aspect correction makes the
# graphics 640x480 (4:3); DOSBox 0.74 leaves its text screens at 640x400.
last_line=exit
[ $headless -eq 0 ] && last_line=""
cat >"$drive/dosbox.conf" <<EOF
[sdl]
output=surface
[dosbox]
captures=$drive/capture
memsize=16
[render]
frameskip=0
aspect=true
[cpu]
core=auto
cputype=$cputype
cycles=$cycles
[mixer]
nosound=true
[speaker]
pcspeaker=false
[autoexec]
@echo off
mount c "$drive" > nul
c:
cls
$(printf '%s\n' "${lines[@]}")
$last_line
EOF

if [ $headless -eq 1 ]; then
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy dosbox -conf "$drive/dosbox.conf" -noconsole >"$drive/dosbox.log" 2>&1
else
  SDL_AUDIODRIVER=dummy dosbox -conf "$drive/dosbox.conf" -noconsole
fi
