#!/usr/bin/env bash
# critical.sh: NOCTURN.COM meets a disk error (FreeDOS in QEMU, a second floppy drive
# B:). Its interrupt 24h handler fails the call, so DOS asks no "Abort, Retry, Fail?"
# (which would wait for a key forever, over the graphics once the show has started):
# the trace that cannot be created ends the program at once with one line and exit
# code 2, and the PC goes on to the end of its batch.
#   bash tests/dos/critical.sh source-dir path/to/NOCTURN.COM
set -u
source=$1
com=$2
source "$source/tests/dos/common.bash"
skip_without qemu-system-i386 mformat mcopy
mformat -C -f 1440 -i "$work/blank.img" :: || { echo "FAIL: mformat"; exit 1; }

# name | drive B: ("empty" or a floppy image, write-protected) | the trace
cases=(
  "a write-protected floppy|$work/blank.img|B:\\TRACE.TXT"
  "a drive with no floppy (not ready)|empty|B:\\TRACE.TXT"
  "a write-protected floppy, a folder's path|$work/blank.img|B:\\RUNS\\TRACE.TXT"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r name drive trace <<<"$entry"
    rm -rf "$work/out"
    # Without the handler the PC waits at DOS's question until the timeout.
    bash "$source/tools/boot-pc.sh" --pc qemu --com "$com" --out "$work/out" --timeout 60 --drive-b "$drive" \
        --run "NOCTURN.COM /SEED:1 /TRACE:$trace > OUT.TXT" \
        --run 'IF ERRORLEVEL 2 IF NOT ERRORLEVEL 3 ECHO refused> REFUSED.TXT' \
        --run 'A:\TEXTSCR.COM' >"$work/boot.txt" 2>&1 ||
        { fail "$name: the PC did not end: $(tail -1 "$work/boot.txt")"; continue; }
    [ -s "$work/out/REFUSED.TXT" ] || fail "$name: the exit code is not 2"
    screen=$(tr -d '\r' <"$work/out/TEXTSCR.TXT" 2>/dev/null)
    grep -qi -e "abort" -e "retry" <<<"$screen" && fail "$name: DOS asked on the screen: $screen"
    [ "$(grep -c "NOCTURN:" <<<"$screen")" -eq 1 ] && grep -qF "NOCTURN: cannot create the trace $trace" <<<"$screen" ||
        fail "$name: not the one line: $(grep -v '^ *$' <<<"$screen")"
    [ -s "$work/out/OUT.TXT" ] && fail "$name: the show started"
done
[ $failures -eq 0 ] && { echo "DOS disk errors: all checks passed"; exit 0; }
exit 1
