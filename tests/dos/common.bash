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
