#!/usr/bin/env bash
# regenerate-trace-fixtures.sh: rewrites the regression traces (tests/fixtures/trace-*.txt)
# from the runs listed in tests/fixtures/traces.txt, with a fresh build of the program.
# Run it only when a change is meant to alter the picture, and commit the fixtures
# with that change.
#   bash tools/regenerate-trace-fixtures.sh [build-dir]     (default: build)
set -eu
source=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$source/build}
fixtures=$source/tests/fixtures
cmake --build "$build" --target nocturn >/dev/null
nocturn=$build/nocturn

while read -r name arguments; do
    case $name in '' | '#'*) continue ;; esac
    # shellcheck disable=SC2086
    "$nocturn" --headless $arguments --trace "$fixtures/trace-$name.txt" >/dev/null
    presents=$(($(wc -l <"$fixtures/trace-$name.txt") - 1))
    echo "$name: $presents presents, $(tail -1 "$fixtures/trace-$name.txt") ($arguments)"
done <"$fixtures/traces.txt"
