# common.bash: what the tests of NOCTURN.COM on a PC share (sourced, not a test itself).
#   source common.bash
# After it: $work (removed at the end), fail, and the checks below, which print one ok:
# or FAIL: line each.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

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
#   skip_without TOOL...
skip_without() {
    if [ -z "$com" ]; then
        echo "SKIP: NOCTURN.COM is not built here: the compiler cannot make 32-bit 386 code (apt-get install g++-multilib)"
        exit 77
    fi
    local tool
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null; then
            echo "SKIP: $tool is not installed (tools/bootstrap.sh test installs it)"
            exit 77
        fi
    done
}

# The PC's state (PCSTATE.COM's lines: one before the first program, one after each)
# is the same after every run as before the first.
#   compare_states PCSTATE-FILE WHAT
compare_states() {
    if [ ! -s "$1" ]; then
        fail "$2: PCSTATE.COM wrote nothing"
        return
    fi
    local first count
    first=$(tr -d '\r' <"$1" | head -n 1)
    count=$(tr -d '\r' <"$1" | grep -c .)
    if [ "$count" -ge 2 ] && ! tr -d '\r' <"$1" | grep . | grep -vqxF "$first"; then
        echo "ok: $2: the PC's state after each of $((count - 1)) runs is the state before ($first)"
    else
        fail "$2: the PC's state changed (the first line is before):"
        tr -d '\r' <"$1"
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
