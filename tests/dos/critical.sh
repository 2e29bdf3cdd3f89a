#!/usr/bin/env bash
# critical.sh: NOCTURN.COM meets a disk error (FreeDOS in QEMU, a second floppy drive
# B:). Its interrupt 24h handler fails the call, so DOS asks no "Abort, Retry, Fail?"
# (which would wait for a key forever, over the graphics once the show has started):
# the trace that cannot be created ends the program at once with one line and exit
# code 2, and the PC goes on to the end of its batch. A disk that fills while the
# trace is written (about 200 KB, which goes out in blocks of 64 KB) lets the show play
# to its end; then the half-written TRACE.$$$ goes, an older TRACE.TXT stays as it
# was, one line says so and the exit code is 1.
#   bash tests/dos/critical.sh source-dir path/to/NOCTURN.COM
set -u
source=$1
com=$2
source "$source/tests/dos/common.bash"
skip_without_com qemu-system-i386 mformat mcopy
mformat -C -f 1440 -i "$work/blank.img" :: || { echo "FAIL: mformat"; exit 1; }

# The text screen at the end of a run (DIR/TEXTSCR.TXT) holds no question of DOS's
# and one line of the program's, LINE.
#   check_screen NAME DIR LINE
check_screen() {
    local screen
    screen=$(tr -d '\r' <"$2/TEXTSCR.TXT" 2>/dev/null)
    grep -qi -e "abort" -e "retry" <<<"$screen" && fail "$1: DOS asked on the screen: $screen"
    [ "$(grep -c "NOCTURN:" <<<"$screen")" -eq 1 ] && grep -qF "$3" <<<"$screen" ||
        fail "$1: not the one line: $(grep -v '^ *$' <<<"$screen")"
}

# A writable B: with an older B:\TRACE.TXT and a file that leaves FREE bytes of it.
#   full_floppy IMAGE FREE
full_floppy() {
    mformat -C -f 1440 -i "$1" :: &&
        printf 'an older record\r\nexit 0\r\n' >"$work/older.txt" && mcopy -i "$1" "$work/older.txt" ::TRACE.TXT &&
        local free && free=$(mdir -i "$1" :: | awk '/bytes free/ { gsub(/[^0-9]/, ""); print }') &&
        head -c $((free - $2)) /dev/zero >"$work/filler.bin" && mcopy -i "$1" "$work/filler.bin" ::FILLER.BIN
}

# name | bytes free on B: (the record's first block is 65520 bytes, its second ends at
# 131040)
full_cases=(
  "a disk full at the first block|8192"
  "a disk full at the second block|102400"
)
# These play the whole show, both at once, while the cases below run.
runs=()
for i in "${!full_cases[@]}"; do
    IFS='|' read -r name free <<<"${full_cases[i]}"
    run=$work/full$i
    full_floppy "$run.img" "$free" || { fail "$name: the floppy could not be made"; continue; }
    mdir -i "$run.img" :: >"$run.before"
    bash "$source/tools/boot-pc.sh" --pc qemu --com "$com" --out "$run" --timeout 600 --drive-b-writable "$run.img" \
        --run 'NOCTURN.COM /SEED:1 /TRACE:B:\TRACE.TXT > OUT.TXT' \
        --run 'IF ERRORLEVEL 1 IF NOT ERRORLEVEL 2 ECHO failed> FAILED.TXT' \
        --run 'A:\TEXTSCR.COM' >"$run.boot" 2>&1 &
    runs+=("$!|$run|$name")
done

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
    check_screen "$name" "$work/out" "NOCTURN: cannot create the trace $trace"
    [ -s "$work/out/OUT.TXT" ] && fail "$name: the show started"
done
for entry in ${runs[@]+"${runs[@]}"}; do
    IFS='|' read -r pid run name <<<"$entry"
    before=$failures
    # A full disk asks no question either; a program that never ends hangs the PC.
    wait "$pid" || { fail "$name: the PC did not end: $(tail -1 "$run.boot")"; continue; }
    grep -q "Have a nice day" "$run/OUT.TXT" 2>/dev/null || fail "$name: the show did not play to its end"
    [ -s "$run/FAILED.TXT" ] || fail "$name: the exit code is not 1"
    check_screen "$name" "$run" "NOCTURN: the trace B:\TRACE.TXT could not be written."
    # The same files, sizes and free bytes as before: no TRACE.$$$, nothing lost.
    mdir -i "$run.img" :: >"$run.after"
    grep -q 'TRACE *\$\$\$' "$run.after" && fail "$name: TRACE.\$\$\$ is left on B:"
    cmp -s "$run.before" "$run.after" ||
        fail "$name: B: is not as it was: $(diff "$run.before" "$run.after" | grep '^[<>]' | tr '\n' ' ')"
    mtype -i "$run.img" ::TRACE.TXT | cmp -s "$work/older.txt" - || fail "$name: the older TRACE.TXT changed"
    [ $failures -eq $before ] && echo "ok: $name: the show played to its end, B: as it was, one line, exit code 1"
done
finish "DOS disk errors"
