#!/usr/bin/env bash
# show.sh: NOCTURN.COM in DOSBox against the native program, for the whole show with
# seed 1234. Every present's screen and DAC hashes (read back from the VGA's memory
# and through its DAC ports) equal the native headless trace's, present for present,
# and the exit is the same; the console text is the native's but for the report's
# answers, which are DOSBox's own for the processor type given. In the same DOSBox
# session: /? prints the help, a bad /SEED is refused with exit code 2 and leaves no
# trace file, a trace that cannot be created is refused with exit code 2 before the
# show starts, the show ends with exit code 0, and the trace's clock never runs back.
#   bash tests/dos/show.sh path/to/nocturn source-dir path/to/NOCTURN.COM auto|386
set -u
nocturn=$1
source=$2
com=$3
cputype=$4
if [ -z "$com" ]; then
    echo "SKIP: NOCTURN.COM is not built here: the compiler cannot make real-mode 386 code (apt-get install g++-multilib)"
    exit 77
fi
if ! command -v dosbox >/dev/null; then
    echo "SKIP: dosbox is not installed (apt-get install dosbox; tools/bootstrap.sh test installs it)"
    exit 77
fi
source "$source/tests/dos/common.bash"

# DOSBox's answers to the report (Debian 12's dosbox 0.74-3); a 386 has no
# identification instruction, so its report ends after the mouse line.
report=("MS-DOS version 5.00" "Total Conversional memory: 640KB" "XMS Driver Detected."
        "PS/2 Mouse driver 8.05 detected with 3 buttons.")
[ "$cputype" = 386 ] || report+=("CPUID detected!" "CPU Vendor name: GenuineIntel")

"$nocturn" --headless --seed 1234 --trace "$work/native.txt" >"$work/native-screen.txt"
timeout 900 bash "$source/tools/run-dos.sh" --headless --com "$com" --cputype "$cputype" --keep "$work/c" \
    --run 'NOCTURN.COM /? > HELP.TXT' \
    --run 'NOCTURN.COM /TRACE:BAD.TXT /SEED:65536' \
    --run 'IF ERRORLEVEL 2 IF NOT ERRORLEVEL 3 ECHO refused> REFUSED.TXT' \
    --run 'NOCTURN.COM /TRACE:NOSUCH\TRACE.TXT' \
    --run 'IF ERRORLEVEL 2 IF NOT ERRORLEVEL 3 ECHO refused> NOTRACE.TXT' \
    --run 'NOCTURN.COM /SEED:1234 /TRACE:TRACE.TXT > SCREEN.TXT' \
    --run 'IF ERRORLEVEL 1 ECHO failed> FAILED.TXT' ||
    fail "DOSBox did not end by itself (exit $?)"
drive=$work/c

# ---- The frames and the console -----------------------------------------------------------
compare_traces "$work/native.txt" "$drive/TRACE.TXT"
compare_console "$work/native-screen.txt" "$drive/SCREEN.TXT" "${report[@]}"

# ---- Switches and exit codes --------------------------------------------------------------
grep -q '^  NOCTURN /SEED:n' "$drive/HELP.TXT" 2>/dev/null && echo "ok: /? prints the help" || fail "/? printed no help"
[ -s "$drive/REFUSED.TXT" ] && echo "ok: /SEED:65536 is refused with exit code 2" || fail "/SEED:65536 did not end with exit code 2"
[ -s "$drive/NOTRACE.TXT" ] && echo "ok: a trace that cannot be created ends the program with exit code 2" ||
    fail "a trace in a missing folder did not end with exit code 2"
ls "$drive" | grep -qi '^bad\.' && fail "the refused run left a trace file behind: $(ls "$drive" | grep -i '^bad\.')"
[ -s "$drive/FAILED.TXT" ] && fail "the show ended with a nonzero exit code"

[ $failures -eq 0 ] && exit 0
exit 1
