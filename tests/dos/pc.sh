#!/usr/bin/env bash
# pc.sh: NOCTURN.COM under FreeDOS on the strict PCs (tools/boot-pc.sh), against the
# native program.
#   bash tests/dos/pc.sh path/to/nocturn source-dir path/to/NOCTURN.COM CASE
# CASE is one of
#   bochs     the whole show with seed 1234 in Bochs: every present's screen and DAC
#             hashes equal the native trace's, the exit code is 0, the console text is
#             the native's with Bochs's answers in the report, and Bochs's log has no
#             processor exception nor a segment limit broken (Bochs is the one PC here
#             that enforces segment limits: a program whose descriptors or switches
#             are wrong faults there first)
#   qemu      the same show in QEMU (a 486, a VGA with a true retrace)
#             (twice in QEMU, in one DOS session); the PC's state after each run
#             (PCSTATE.COM: interrupt vectors, the controllers' masks, video mode, A20,
#             the timer's mode, free memory) is the state before it
#   memory    under memory managers: with HIMEMX and JEMM386 (virtual 8086 mode, VCPI:
#             QEMU) the show twice, each present for present the native's, with exit
#             code 0, the report saying "XMS Driver Detected.", and the PC's state and
#             JEMM386's free pages after each as before; with JEMM386 NOVCPI (no way
#             into protected mode), in Bochs and in QEMU, the program writes its
#             refusal to the error output (on the screen while the standard output goes
#             to a file), ends with exit code 1 and leaves no trace file; with HIMEMX
#             alone (Bochs) the show as above, once
#   dpmi      under a DPMI host (CWSDPMI, resident, over HIMEMX and JEMM386; QEMU):
#             the show present for present the native's, exit code 0, the PC's state
#             after it as before
set -u
nocturn=$1
source=$2
com=$3
case=$4
source "$source/tests/dos/common.bash"
skip_without_com mcopy Xvfb bochs qemu-system-i386
started=$SECONDS

# Boots the PC with these lines in AUTOEXEC.BAT and the results in $work/NAME.
#   boot NAME PC [BOOT-PC-OPTION...] -- LINE...
boot() {
    local name=$1 pc=$2
    shift 2
    local options=()
    while [ "$1" != -- ]; do options+=("$1"); shift; done
    shift
    local lines=()
    for line in "$@"; do lines+=(--run "$line"); done
    bash "$source/tools/boot-pc.sh" --pc "$pc" --com "$com" --out "$work/$name" --timeout 1500 --tool CWSDPMI.EXE \
        ${options[@]+"${options[@]}"} "${lines[@]}" || fail "$pc did not run to the end ($name)"
}

# FreeDOS's answers to the report; both PCs give their processor an identification
# instruction.
report=("DOS version 7.10" "Total Conversional memory: 639KB" "No XMS driver Detected!"
        "No Mouse driver detected!!!" "CPUID detected!" "CPU Vendor name: GenuineIntel")

# The lines that play the show with seed 1234 into TRACE.TXT (SECOND.TXT the second
# time), the console into SCREEN.TXT, the PC's state before and after.
show_lines=('PCSTATE.COM' 'NOCTURN.COM /SEED:1234 /TRACE:TRACE.TXT > SCREEN.TXT' 'IF ERRORLEVEL 1 ECHO failed> FAILED.TXT'
            'PCSTATE.COM')
again_lines=('NOCTURN.COM /SEED:1234 /TRACE:SECOND.TXT > NUL' 'IF ERRORLEVEL 1 ECHO failed> FAILED.TXT' 'PCSTATE.COM')

case $case in
bochs | qemu)
    "$nocturn" --headless --seed 1234 --trace "$work/native.txt" >"$work/native-screen.txt"
    lines=("${show_lines[@]}")
    [ "$case" = qemu ] && lines+=("${again_lines[@]}")
    boot show "$case" -- "${lines[@]}"
    compare_traces "$work/native.txt" "$work/show/TRACE.TXT"
    if [ "$case" = qemu ]; then
        compare_traces "$work/native.txt" "$work/show/SECOND.TXT"
        # The keyboard through the program's interrupt gates: a key in the middle of the show.
        boot key qemu --key-at 30 -- "${show_lines[@]}"
        compare_key_run "$work/native.txt" "$work/key/TRACE.TXT" "a key"
        compare_states "$work/key/PCSTATE.TXT" "a key"
    fi
    compare_console "$work/native-screen.txt" "$work/show/SCREEN.TXT" "${report[@]}"
    [ -s "$work/show/FAILED.TXT" ] && fail "the show ended with a nonzero exit code"
    compare_states "$work/show/PCSTATE.TXT" "$case"
    compare_clock "$work/show/PCSTATE.TXT" 1 "$work/show/TRACE.TXT" "$case"
    if [ "$case" = bochs ]; then
        faults=$(grep -iE 'exception|beyond limit|fault' "$work/show/bochs.log")
        if [ -z "$faults" ]; then
            echo "ok: Bochs's log has no exception and no limit broken"
        else
            fail "Bochs's log reports a fault:"
            echo "$faults" | head -5
        fi
    fi
    ;;
memory)
    "$nocturn" --headless --seed 1234 --trace "$work/native.txt" >/dev/null
    # VCPI: JEMM386 puts DOS in virtual 8086 mode and lets a program switch through it.
    boot jemm qemu --device HIMEMX.EXE --device JEMM386.EXE -- "${show_lines[@]}" "${again_lines[@]}"
    compare_traces "$work/native.txt" "$work/jemm/TRACE.TXT"
    compare_traces "$work/native.txt" "$work/jemm/SECOND.TXT"
    [ -s "$work/jemm/FAILED.TXT" ] && fail "JEMM386: the show ended with a nonzero exit code"
    compare_states "$work/jemm/PCSTATE.TXT" "JEMM386"
    compare_clock "$work/jemm/PCSTATE.TXT" 1 "$work/jemm/TRACE.TXT" "JEMM386"
    boot jemm-key qemu --key-at 30 --device HIMEMX.EXE --device JEMM386.EXE -- "${show_lines[@]}"
    compare_key_run "$work/native.txt" "$work/jemm-key/TRACE.TXT" "JEMM386, a key"
    compare_states "$work/jemm-key/PCSTATE.TXT" "JEMM386, a key"
    expect_line "$work/jemm/SCREEN.TXT" "XMS Driver Detected." "JEMM386"
    # Without VCPI there is no way into protected mode from virtual 8086 mode.
    for pc in bochs qemu; do
        boot novcpi-$pc $pc --device HIMEMX.EXE --device 'JEMM386.EXE NOVCPI' -- \
            'NOCTURN.COM /SEED:1234 /TRACE:TRACE.TXT > OUT.TXT' \
            'IF ERRORLEVEL 1 IF NOT ERRORLEVEL 2 ECHO one> CODE.TXT' 'TEXTSCR.COM'
        drive=$work/novcpi-$pc
        refusal="NOCTURN cannot run in virtual 8086 mode: remove the memory manager (EMM386 or the like) and start it again."
        if tr -d '\r\n' 2>/dev/null <"$drive/TEXTSCR.TXT" | sed 's/  *$//' | grep -qxF "$refusal"; then
            echo "ok: $pc, JEMM386 without VCPI: the refusal is on the screen"
        else
            fail "$pc, JEMM386 without VCPI: the screen does not show the refusal alone:"
            tr -d '\r' 2>/dev/null <"$drive/TEXTSCR.TXT" | sed 's/  *$//' | grep .
        fi
        [ -f "$drive/OUT.TXT" ] && [ ! -s "$drive/OUT.TXT" ] && echo "ok: $pc, JEMM386 without VCPI: nothing on the standard output" ||
            fail "$pc, JEMM386 without VCPI: the standard output is not empty: $(tr -d '\r' 2>/dev/null <"$drive/OUT.TXT")"
        [ -s "$drive/CODE.TXT" ] && echo "ok: $pc, JEMM386 without VCPI: exit code 1" || fail "$pc, JEMM386 without VCPI: the exit code is not 1"
        [ -f "$drive/TRACE.TXT" ] && fail "$pc, JEMM386 without VCPI: the refused run left a trace file"
    done
    # Raw, beside an XMS driver, on the PC that enforces the segments' limits.
    boot himemx bochs --device HIMEMX.EXE -- "${show_lines[@]}"
    drive=$work/himemx
    compare_traces "$work/native.txt" "$drive/TRACE.TXT"
    expect_line "$drive/SCREEN.TXT" "XMS Driver Detected." "HIMEMX"
    if [ -f "$drive/SCREEN.TXT" ] && [ ! -s "$drive/FAILED.TXT" ] && tr -d '\r' <"$drive/SCREEN.TXT" | grep -q '^Have a nice day'; then
        echo "ok: HIMEMX: the show ran to its end with exit code 0"
    else
        fail "HIMEMX: the show did not end with its farewell and exit code 0"
    fi
    compare_states "$drive/PCSTATE.TXT" "HIMEMX"
    ;;
dpmi)
    "$nocturn" --headless --seed 1234 --trace "$work/native.txt" >/dev/null
    boot cwsdpmi qemu --device HIMEMX.EXE --device JEMM386.EXE -- 'CWSDPMI.EXE -p -s-' "${show_lines[@]}"
    compare_traces "$work/native.txt" "$work/cwsdpmi/TRACE.TXT"
    [ -s "$work/cwsdpmi/FAILED.TXT" ] && fail "CWSDPMI: the show ended with a nonzero exit code"
    compare_states "$work/cwsdpmi/PCSTATE.TXT" "CWSDPMI"
    compare_clock "$work/cwsdpmi/PCSTATE.TXT" 1 "$work/cwsdpmi/TRACE.TXT" "CWSDPMI"
    boot cwsdpmi-key qemu --key-at 30 --device HIMEMX.EXE --device JEMM386.EXE -- 'CWSDPMI.EXE -p -s-' "${show_lines[@]}"
    compare_key_run "$work/native.txt" "$work/cwsdpmi-key/TRACE.TXT" "CWSDPMI, a key"
    compare_states "$work/cwsdpmi-key/PCSTATE.TXT" "CWSDPMI, a key"
    ;;
*)
    echo "pc.sh: CASE must be bochs, qemu, memory or dpmi" >&2
    exit 2
    ;;
esac
finish "DOS on $case" "($((SECONDS - started)) s)"
