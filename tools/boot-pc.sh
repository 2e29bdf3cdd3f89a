#!/usr/bin/env bash
# boot-pc.sh: boots FreeDOS in Bochs or QEMU from a copy of the floppy in tools/freedos/,
# with NOCTURN.COM, an AUTOEXEC.BAT of the given lines and a CONFIG.SYS on it; waits
# for the end and copies the files the run wrote back out.
#   bash tools/boot-pc.sh --pc bochs|qemu --com FILE --out DIR [OPTIONS]
# Options:
#   --run LINE       a line of AUTOEXEC.BAT (repeatable; in order, in A:\); the last
#                    line, added here, is ENDPC.COM, which ends the emulator. The floppy
#                    also holds TEXTSCR.COM, which writes the text screen to TEXTSCR.TXT,
#                    and PCSTATE.COM, which adds a line of the PC's state (interrupt
#                    vectors, controllers' masks, video mode, A20, timer, free memory)
#                    to PCSTATE.TXT
#   --device 'NAME [ARGUMENTS]'
#                    HIMEMX.EXE or JEMM386.EXE onto the floppy and a DEVICE= line for
#                    it into CONFIG.SYS (repeatable; in order), e.g. 'JEMM386.EXE NOVCPI'
#   --tool NAME      a program of tools/freedos (CWSDPMI.EXE) onto the floppy, for the
#                    lines to run (repeatable)
#   --window         shows the PC on $DISPLAY and leaves it at the DOS prompt at the
#                    end, until the viewer closes its window; otherwise Bochs draws on a
#                    private Xvfb, QEMU on none, and the PC ends after the last line
#   --ips N          Bochs: emulated instructions a second (default 100000000)
#   --sync MODE      Bochs: the emulated clock; none (default: tied to the instruction
#                    count, so every run repeats exactly) or realtime (default with
#                    --window: the show plays at its own pace)
#   --timeout S      gives up after S seconds (default 1800)
#   --key-at S       QEMU: presses the space bar S seconds after the PC starts (through
#                    its keyboard, so the program's keyboard interrupts are what see it)
#   --drive-b WHAT   a second floppy drive, B:, for a disk error to meet: "empty" (not
#                    ready) or a floppy image, write-protected
#   --drive-b-writable IMAGE
#                    the same with a floppy image the PC may write to (a full disk,
#                    say): the run changes IMAGE itself
# DIR gets every file the run left on the floppy (not the system's), the log of the
# emulator (bochs.log, qemu.log) and the floppy itself (floppy.img). A Bochs run that
# faults (its log reports a processor exception or a segment limit broken) is stopped
# there. Exit status: 0 when the PC ran to ENDPC.COM (or, with --window, when the
# viewer closed it), 1 when it faulted, timed out or ended otherwise, 2 for bad use.
# NOCTURN_TEST_DISPLAYS="FIRST LAST" sets the numbers Bochs's Xvfb may take
# (default 190 229).
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
freedos=$source_dir/tools/freedos
pc="" com="" out="" window=0 ips=100000000 sync="" timeout=1800 key_at=
lines=() devices=() tools=() floppy_b="" writable_b=0
usage() { echo "boot-pc: $*" >&2; exit 2; }
while [ $# -gt 0 ]; do
  case $1 in
    --*) [ "$1" = -- ] || [ "$1" = --help ] || [ "$1" = --window ] || [ "$1" = --headless ] || [ $# -ge 2 ] ||
           { echo "boot-pc: $1 needs a value" >&2; exit 2; } ;;&
    --pc) pc=$2; shift 2 ;;
    --com) com=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --run) lines+=("$2"); shift 2 ;;
    --device) devices+=("$2"); shift 2 ;;
    --tool) tools+=("$2"); shift 2 ;;
    --window) window=1; shift ;;
    --ips) ips=$2; shift 2 ;;
    --sync) sync=$2; shift 2 ;;
    --timeout) timeout=$2; shift 2 ;;
    --key-at) key_at=$2; shift 2 ;;
    --drive-b) floppy_b=$2; [ "$2" = empty ] || floppy_b=$(realpath "$2"); shift 2 ;;
    --drive-b-writable) floppy_b=$(realpath "$2"); writable_b=1; shift 2 ;;
    -h | --help) sed -n '2,30s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) usage "unknown option $1 (see --help)" ;;
  esac
done
case $pc in
  bochs) command -v bochs >/dev/null || usage "bochs is not installed (apt-get install bochs bochsbios vgabios bochs-x)" ;;
  qemu) command -v qemu-system-i386 >/dev/null || usage "qemu-system-i386 is not installed (apt-get install qemu-system-x86)" ;;
  *) usage "--pc must be bochs or qemu" ;;
esac
[ -n "$com" ] && [ -f "$com" ] || usage "no program (--com FILE): ${com:-none given}"
[ -n "$out" ] || usage "no folder for the results (--out DIR)"
[[ $ips =~ ^[1-9][0-9]*$ ]] || usage "--ips needs a whole number"
[[ $timeout =~ ^[1-9][0-9]*$ ]] || usage "--timeout needs a whole number of seconds"
[ -z "$key_at" ] || { [[ $key_at =~ ^[1-9][0-9]*$ ]] && [ "$pc" = qemu ]; } || usage "--key-at needs a whole number of seconds, and QEMU"
[ -z "$sync" ] && { [ $window -eq 1 ] && sync=realtime || sync=none; }
[[ $sync =~ ^(none|realtime|slowdown|both)$ ]] || usage "--sync must be none, realtime, slowdown or both"
for device in ${devices[@]+"${devices[@]}"}; do
  [[ ${device%% *} =~ ^[A-Z0-9]+\.EXE$ ]] && [ -f "$freedos/${device%% *}" ] || usage "no driver ${device%% *} in tools/freedos"
  [[ $device =~ ^[A-Za-z0-9.=:\ /-]+$ ]] || usage "the driver's line may hold letters, digits and . = : / - only: $device"
done
for tool in ${tools[@]+"${tools[@]}"}; do
  [[ $tool =~ ^[A-Z0-9]+\.(EXE|COM)$ ]] && [ -f "$freedos/$tool" ] || usage "no program $tool in tools/freedos"
done
command -v mcopy >/dev/null || usage "mtools is not installed (apt-get install mtools)"
if [ $window -eq 1 ] && [ -z "${DISPLAY:-}" ]; then usage "no display for --window (DISPLAY is not set)"; fi

mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
emulator="" key_jobs=""
source "$source_dir/tools/xvfb.bash"
cleanup() {
  [ -n "$emulator" ] && kill "$emulator" 2>/dev/null
  # shellcheck disable=SC2086 # a list of process numbers
  [ -n "$key_jobs" ] && { kill $key_jobs 2>/dev/null || true; }
  stop_xvfb
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# ---- The floppy -------------------------------------------------------------------------
floppy=$work/floppy.img
cp "$freedos/freedos-1.44.img" "$floppy"
chmod u+w "$floppy"
# Our small programs: ENDPC.COM ends the emulator, TEXTSCR.COM writes the text screen
# into TEXTSCR.TXT, PCSTATE.COM the PC's state into PCSTATE.TXT.
for tool in endpc textscr pcstate; do
  as --32 -o "$work/$tool.o" "$freedos/$tool.S"
  ld -m elf_i386 -Ttext 0x100 --oformat binary -o "$work/${tool^^}.COM" "$work/$tool.o"
done
dos_text() { sed 's/$/\r/' >"$work/$1"; }
{
  echo "SWITCHES=/N"
  for device in ${devices[@]+"${devices[@]}"}; do echo "DEVICE=A:\\$device"; done
  echo "DOS=HIGH"
  echo "FILES=20"
  echo "BUFFERS=20"
  echo "SHELL=A:\\COMMAND.COM /E:512 /P"
} | dos_text CONFIG.SYS
{
  echo "@ECHO OFF"
  echo "CLS"
  printf '%s\n' ${lines[@]+"${lines[@]}"}
  [ $window -eq 0 ] && echo "A:\\ENDPC.COM"
  true
} | dos_text AUTOEXEC.BAT
put() { mcopy -o -i "$floppy" "$1" "::$2"; }
put "$work/CONFIG.SYS" CONFIG.SYS
put "$work/AUTOEXEC.BAT" AUTOEXEC.BAT
put "$work/ENDPC.COM" ENDPC.COM
put "$work/TEXTSCR.COM" TEXTSCR.COM
put "$work/PCSTATE.COM" PCSTATE.COM
put "$com" NOCTURN.COM
for device in ${devices[@]+"${devices[@]}"}; do put "$freedos/${device%% *}" "${device%% *}"; done
for tool in ${tools[@]+"${tools[@]}"}; do put "$freedos/$tool" "$tool"; done

# ---- The emulator -------------------------------------------------------------------------
log=$out/$pc.log
rm -f "$log"
if [ $pc = bochs ]; then
  if [ $window -eq 0 ]; then
    command -v Xvfb >/dev/null || usage "Xvfb is not installed (apt-get install xvfb); Bochs draws only on X"
    start_xvfb 190 229 || exit 1
  fi
  cat >"$work/bochsrc" <<EOF
megs: 16
romimage: file=/usr/share/bochs/BIOS-bochs-latest
vgaromimage: file=/usr/share/bochs/VGABIOS-lgpl-latest
floppya: 1_44=$floppy, status=inserted
$(case $floppy_b in "") ;; empty) echo "floppyb: 1_44=none, status=ejected" ;;
  *) echo "floppyb: 1_44=$floppy_b, status=inserted, write_protected=$((1 - writable_b))" ;; esac)
boot: floppy
display_library: x
log: $log
cpu: model=pentium, ips=$ips
clock: sync=$sync, time0=local
mouse: enabled=0
speaker: enabled=0
EOF
  # Its debugger is built in: "c" lets the PC run.
  echo c >"$work/bochs.rc"
  bochs -q -f "$work/bochsrc" -rc "$work/bochs.rc" </dev/null >"$work/bochs.out" 2>&1 &
  emulator=$!
else
  display=(-display none)
  [ $window -eq 1 ] && display=()
  case $floppy_b in
    "") ;;
    empty) display+=(-drive if=floppy,index=1) ;;
    *) display+=(-drive file="$floppy_b",format=raw,if=floppy,index=1,readonly=$([ $writable_b -eq 1 ] && echo off || echo on)) ;;
  esac
  # A second monitor on a pair of pipes, for the key of --key-at.
  if [ -n "$key_at" ]; then
    mkfifo "$work/keys.in" "$work/keys.out"
    display+=(-chardev "pipe,id=keys,path=$work/keys" -mon chardev=keys,mode=readline)
  fi
  qemu-system-i386 -machine pc -cpu 486 -m 16 -drive file="$floppy",format=raw,if=floppy -boot a \
    -vga std,retrace=precise -device isa-debug-exit,iobase=0xf4,iosize=0x04 -no-reboot \
    -monitor unix:"$out/qemu.monitor",server,nowait ${display[@]+"${display[@]}"} -D "$log" \
    >"$work/qemu.out" 2>&1 &
  emulator=$!
  if [ -n "$key_at" ]; then
    ( sleep "$key_at"; timeout 10 sh -c 'echo "sendkey spc" >"$1"' sh "$work/keys.in" ) &
    key_jobs="$!"
    ( timeout "$timeout" cat "$work/keys.out" >/dev/null ) &
    key_jobs="$key_jobs $!"
  fi
fi

# ---- The end --------------------------------------------------------------------------------
result=""
started=$SECONDS
while kill -0 $emulator 2>/dev/null; do
  if [ $pc = bochs ] && [ -f "$log" ] && fault=$(grep -m1 -E 'exception|beyond limit' "$log"); then
    result="the PC faulted: $fault"
    break
  fi
  if [ $((SECONDS - started)) -ge "$timeout" ]; then
    result="the PC did not end within $timeout s"
    break
  fi
  sleep 0.5
done
if [ -z "$result" ]; then
  set +e
  wait $emulator
  status=$?
  set -e
  emulator=""
  if [ $window -eq 1 ]; then
    :
  elif [ $pc = bochs ] && ! grep -q 'Shutdown port: shutdown requested' "$log"; then
    result="Bochs ended before ENDPC.COM (exit status $status; see $log)"
  elif [ $pc = qemu ] && [ $status -ne 1 ]; then
    result="QEMU ended before ENDPC.COM (exit status $status)"
  fi
else
  kill $emulator 2>/dev/null || true
  wait $emulator 2>/dev/null || true
  emulator=""
fi
rm -f "$out/qemu.monitor"
[ -f "$work/$pc.out" ] && cp "$work/$pc.out" "$out/$pc.out"

# ---- The results ------------------------------------------------------------------------------
cp "$floppy" "$out/floppy.img"
mdir -b -i "$floppy" :: | sed 's|^::/||' | while read -r name; do
  case $name in KERNEL.SYS | COMMAND.COM) continue ;; esac
  mcopy -n -o -i "$floppy" "::$name" "$out/$name"
done
if [ -n "$result" ]; then
  echo "boot-pc: $result" >&2
  exit 1
fi
exit 0
