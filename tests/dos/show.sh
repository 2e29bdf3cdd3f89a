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
source "$source/tests/dos/common.bash"
skip_without_com dosbox

# DOSBox's answers to the report (Debian 12's dosbox 0.74-3); a 386 has no
# identification instruction, so its report ends after the mouse line.
report=("MS-DOS version 5.00" "Total Conversional memory: 640KB" "XMS Driver Detected."
        "PS/2 Mouse driver 8.05 detected with 3 buttons.")
[ "$cputype" = 386 ] || report+=("CPUID detected!" "CPU Vendor name: GenuineIntel")

"$nocturn" --headless --seed 1234 --trace "$work/native.txt" >"$work/native-screen.txt"
# The 386 run also plays the show once more with /TIMES (the times alone, no hashes).
times_runs=()
[ "$cputype" = 386 ] && times_runs=(--run 'NOCTURN.COM /SEED:1234 /TIMES:TIMES.TXT > NUL')
timeout 900 bash "$source/tools/run-dos.sh" --headless --com "$com" --cputype "$cputype" --keep "$work/c" \
    --run 'NOCTURN.COM /? > HELP.TXT' \
    --run 'NOCTURN.COM /TRACE:BOTH.TXT /TIMES:BOTH.TXT' \
    --run 'IF ERRORLEVEL 2 IF NOT ERRORLEVEL 3 ECHO refused> BOTH.TXT' \
    --run 'NOCTURN.COM /TRACE:BAD.TXT /SEED:65536' \
    --run 'IF ERRORLEVEL 2 IF NOT ERRORLEVEL 3 ECHO refused> REFUSED.TXT' \
    --run 'NOCTURN.COM /TRACE:NOSUCH\TRACE.TXT' \
    --run 'IF ERRORLEVEL 2 IF NOT ERRORLEVEL 3 ECHO refused> NOTRACE.TXT' \
    --run 'NOCTURN.COM /SEED:1234 /TRACE:TRACE.TXT > SCREEN.TXT' \
    --run 'IF ERRORLEVEL 1 ECHO failed> FAILED.TXT' ${times_runs[@]+"${times_runs[@]}"} ||
    fail "DOSBox did not end by itself (exit $?)"
drive=$work/c

# ---- The frames, the times and the console -----------------------------------------------
compare_traces "$work/native.txt" "$drive/TRACE.TXT"

# /TIMES: one "n t_us" line per present, the clock running forward, then the exit.
if [ "$cputype" = 386 ]; then
    native_presents=$(grep -vc '^exit' "$work/native.txt")
    if [ -f "$drive/TIMES.TXT" ] && tr -d '\r' <"$drive/TIMES.TXT" | awk -v presents="$native_presents" '
         ended { bad = 1; exit }
         $1 == "exit" { ended = n == presents && $2 == 0 && NF == 2; next }
         NF != 2 || $1 != n || $2 + 0 < last { bad = 1; exit }
         { last = $2 + 0; ++n }
         END { exit bad || !ended }'; then
        echo "ok: /TIMES records all $native_presents presents' times and the exit"
    else
        fail "the /TIMES record is not one 'n t_us' line per present and the exit: $(head -c 200 "$drive/TIMES.TXT" 2>/dev/null)"
    fi
fi

compare_console "$work/native-screen.txt" "$drive/SCREEN.TXT" "${report[@]}"

# ---- Switches and exit codes --------------------------------------------------------------
grep -q '^  NOCTURN /SEED:n' "$drive/HELP.TXT" 2>/dev/null && echo "ok: /? prints the help" || fail "/? printed no help"
[ -s "$drive/REFUSED.TXT" ] && echo "ok: /SEED:65536 is refused with exit code 2" || fail "/SEED:65536 did not end with exit code 2"
[ -s "$drive/NOTRACE.TXT" ] && echo "ok: a trace that cannot be created ends the program with exit code 2" ||
    fail "a trace in a missing folder did not end with exit code 2"
[ "$(tr -d '\r ' <"$drive/BOTH.TXT" 2>/dev/null)" = refused ] && echo "ok: /TRACE and /TIMES together are refused" ||
    fail "/TRACE with /TIMES was not refused with exit code 2 (or left a record)"
# shellcheck disable=SC2010 # DOS names: no space or newline can be in them
ls "$drive" | grep -qi '^bad\.' && fail "the refused run left a trace file behind: $(ls "$drive" | grep -i '^bad\.')"
[ -s "$drive/FAILED.TXT" ] && fail "the show ended with a nonzero exit code"

finish "DOS in DOSBox"
