#!/usr/bin/env bash
# trace_regression.sh: the whole show against its recorded traces. Every run in
# tests/fixtures/traces.txt is played headless with --trace and compared line by line
# with its fixture: any change to a single pixel or palette entry of any present, to
# the moment of a present or to the exit code fails here, naming the first present
# that differs. When a change is meant to alter the picture, regenerate the fixtures
# with tools/regenerate-trace-fixtures.sh and commit them with the change.
#   bash tests/trace_regression.sh path/to/nocturn source-dir
# shellcheck source=tests/harness.bash
source "$(dirname "$0")/harness.bash"
nocturn=$1
fixtures=$2/tests/fixtures
make_work

while read -r name arguments; do
    case $name in '' | '#'*) continue ;; esac
    fixture=$fixtures/trace-$name.txt
    if [ ! -f "$fixture" ]; then
        fail "$name: no fixture $fixture (run tools/regenerate-trace-fixtures.sh)"
        continue
    fi
    # shellcheck disable=SC2086
    "$nocturn" --headless $arguments --trace "$work/$name.txt" >/dev/null 2>"$work/stderr"
    if cmp -s "$fixture" "$work/$name.txt"; then
        echo "ok: $name ($arguments)"
        continue
    fi
    fail "$name ($arguments) differs from $fixture"
    cat "$work/stderr"
    # Line n of a trace is present n; its last line is the exit.
    awk -v expected="$fixture" -v got="$work/$name.txt" 'BEGIN {
        for (n = 0;; n++) {
            e = (getline want < expected) > 0; g = (getline have < got) > 0
            if (!e && !g) exit
            if (!e) want = "(the record ends)"
            if (!g) have = "(the record ends)"
            if (want == have) continue
            where = (want ~ /^exit/ || have ~ /^exit/ || !e || !g) ? "at the end, after " n " presents" : "at present " n
            printf "  first difference %s\n    expected: %s\n    got:      %s\n", where, want, have
            exit
        }
    }'
done <"$fixtures/traces.txt"

[ "$failures" -eq 0 ] || echo "If the change is meant to alter the picture: bash tools/regenerate-trace-fixtures.sh"
finish "trace regression"
