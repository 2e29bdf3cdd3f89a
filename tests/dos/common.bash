# common.bash: what the tests of NOCTURN.COM on a PC share besides the harness of all
# the test scripts (sourced, not a test itself).
#   source common.bash
# After it: the harness (fail, finish, at_exit), $work (removed at the end), and the
# checks below, which print one ok: or FAIL: line each.
# shellcheck source=tests/harness.bash
source "$(dirname "${BASH_SOURCE[0]}")/../harness.bash"
make_work

# The DOS program's trace against the native one: line n is present n, its count and
# hashes (the time is each machine's own), then the exit line.
#   compare_traces NATIVE-TRACE DOS-TRACE
compare_traces() {
    if [ ! -f "$2" ]; then
        fail "the DOS program wrote no trace"
        return
    fi
    strip_time() { tr -d '\r' <"$1" | awk '$1 == "exit" { print; next } { print $1, $3, $4 }'; }
    strip_time "$1" >"$work/native-frames.txt"
    strip_time "$2" >"$work/dos-frames.txt"
    local presents
    presents=$(grep -vc '^exit' "$work/native-frames.txt")
    if cmp -s "$work/native-frames.txt" "$work/dos-frames.txt"; then
        echo "ok: all $presents presents and the exit are the native's, screen and DAC"
    else
        fail "the DOS frames differ from the native ones"
        diff "$work/native-frames.txt" "$work/dos-frames.txt" | head -4
    fi
    if tr -d '\r' <"$2" | awk '$1 != "exit" { if ($2 + 0 < last) exit 1; last = $2 + 0 }'; then
        echo "ok: the DOS clock runs forward ($(tr -d '\r' <"$2" | awk '$1 != "exit" { t = $2 } END { printf "%.1f", t / 1e6 }') s)"
    else
        fail "the DOS trace's time runs back"
    fi
}

# The console text of a DOS run: the native's, but for the report's answers, which
# are the PC's own.
#   compare_console NATIVE-SCREEN DOS-SCREEN REPORT-LINE...
compare_console() {
    local native=$1 dos=$2
    shift 2
    {
        head -n 2 "$native"
        printf '%s\n' "$@"
        tail -n 3 "$native"
    } >"$work/expected-screen.txt"
    if [ -f "$dos" ] && tr -d '\r' <"$dos" | cmp -s "$work/expected-screen.txt" -; then
        echo "ok: the console text"
    else
        fail "the console text differs (expected, then got):"
        cat "$work/expected-screen.txt"
        echo "----"
        tr -d '\r' 2>/dev/null <"$dos"
    fi
}

# Skips the test (exit code 77, with the reason) when NOCTURN.COM is not built ($com
# empty) or a tool it needs is not installed.
#   skip_without_com TOOL...
skip_without_com() {
    if [ -z "$com" ]; then
        echo "SKIP: NOCTURN.COM is not built here: the compiler cannot make 32-bit 386 code (apt-get install g++-multilib)"
        exit 77
    fi
    skip_without "$@"
}

# The PC's state (PCSTATE.COM's lines: one before the first program, one after each)
# is the same after every run as before the first, but for the BIOS's tick count.
#   compare_states PCSTATE-FILE WHAT
compare_states() {
    if [ ! -s "$1" ]; then
        fail "$2: PCSTATE.COM wrote nothing"
        return
    fi
    local states first count
    states=$(tr -d '\r' <"$1" | grep . | sed 's/ ticks [0-9A-F]*$//')
    first=$(head -n 1 <<<"$states")
    count=$(wc -l <<<"$states")
    if [ "$count" -ge 2 ] && ! grep -vqxF "$first" <<<"$states"; then
        echo "ok: $2: the PC's state after each of $((count - 1)) runs is the state before ($first)"
    else
        fail "$2: the PC's state changed (the first line is before):"
        tr -d '\r' <"$1"
    fi
}

# The BIOS's tick count, which DOS's time of day comes from, went on while the program
# ran: between PCSTATE.COM's lines N and N+1 it grew by the trace's length at least
# (the timer's interrupts reached the BIOS all along) and by no more than 20 s beyond it
# (the text screen before the trace's first present, the farewell, the loading).
#   compare_clock PCSTATE-FILE N TRACE-FILE WHAT
compare_clock() {
    local before after length
    before=$(tr -d '\r' <"$1" | grep . | sed -n "$2p" | awk '{ print $NF }')
    after=$(tr -d '\r' <"$1" | grep . | sed -n "$(($2 + 1))p" | awk '{ print $NF }')
    length=$(tr -d '\r' 2>/dev/null <"$3" | awk '$1 != "exit" { t = $2 } END { print int(t / 1e6) }')
    if ! [[ $before =~ ^[0-9A-F]{8}$ && $after =~ ^[0-9A-F]{8}$ ]] || [ -z "$length" ]; then
        fail "$4: no tick counts or no trace to compare"
        return
    fi
    local seconds=$(( (16#$after - 16#$before) * 10000 / 182065 ))
    if [ "$seconds" -ge "$length" ] && [ "$seconds" -le $((length + 20)) ]; then
        echo "ok: $4: DOS's clock went on through the run ($seconds s of ticks, the trace's $length s)"
    else
        fail "$4: DOS's clock counted $seconds s over a run whose trace is $length s long"
    fi
}

# A run that a key ended: its presents are the native trace's first ones, fewer than
# all of them, and it ended with exit code 0.
#   compare_key_run NATIVE-TRACE DOS-TRACE WHAT
compare_key_run() {
    if [ ! -f "$2" ]; then
        fail "$3: the run with a key wrote no trace"
        return
    fi
    local got total
    got=$(tr -d '\r' <"$2" | awk '$1 != "exit" { print $1, $3, $4 }')
    total=$(grep -vc '^exit' "$1")
    local count
    count=$(grep -c . <<<"$got")
    if [ "$count" -gt 0 ] && [ "$count" -lt "$total" ] &&
       awk '$1 != "exit" { print $1, $3, $4 }' "$1" | head -n "$count" | cmp -s - <(echo "$got") &&
       tr -d '\r' <"$2" | tail -n 1 | grep -qx 'exit 0'; then
        echo "ok: $3: a key ended the show after $count of $total presents, each the native's, exit code 0"
    else
        fail "$3: the run with a key is not the native's first presents and exit 0 ($count of $total; $(tr -d '\r' <"$2" | tail -n 1))"
    fi
}

# A line the console text must hold.
#   expect_line SCREEN-FILE LINE WHAT
expect_line() {
    if tr -d '\r' 2>/dev/null <"$1" | grep -qxF "$2"; then
        echo "ok: $3: the report says $2"
    else
        fail "$3: the report does not say $2:"
        tr -d '\r' 2>/dev/null <"$1"
    fi
}
