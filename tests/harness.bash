# harness.bash: what every test script shares (sourced, not a test itself): the
# failure line and its count, the run's own work folder, what is cleaned up when the
# script exits, the tools a test needs, and the summary line with the exit code.
#   source "$(dirname "$0")/harness.bash"          (a script in tests/)
#   source "$(dirname "$0")/../harness.bash"       (a script in tests/dos/)
#
#   fail MESSAGE...        prints "FAIL: MESSAGE" and counts it in $failures
#   make_work              $work: a new folder of this run's own, removed at the exit
#                          (left in place, and named on stderr, when KEEP is set)
#   at_exit COMMAND        runs COMMAND (one string, evaluated) when the script exits,
#                          in the order given and before the work folder goes
#   need TOOL...           exits 1, naming the first tool that is not installed
#   skip_without TOOL...   exits 77 (CTest's skip), naming the first that is not
#   finish NAME [DETAIL]   "NAME: all checks passed DETAIL" and exit 0, or
#                          "NAME: N checks failed DETAIL" and exit 1
#
# The exit trap is the harness's: a script adds to it with at_exit (tools/xvfb.bash
# appends its own stop to the trap, after this one).
set -u

failures=0
harness_at_exit=()
harness_work=""

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

at_exit() {
    harness_at_exit+=("$1")
}

make_work() {
    work=$(mktemp -d) || { echo "${0##*/}: cannot make a work folder" >&2; exit 1; }
    harness_work=$work
}

need() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "$tool is not installed (tools/bootstrap.sh test installs it)"; exit 1; }
    done
}

skip_without() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
    done
}

finish() {
    local detail=${2:+ $2}
    if [ "$failures" -eq 0 ]; then
        echo "$1: all checks passed$detail"
        exit 0
    fi
    echo "$1: $failures checks failed$detail"
    exit 1
}

harness_exit() {
    local command
    for command in "${harness_at_exit[@]}"; do
        eval "$command"
    done
    if [ -n "$harness_work" ]; then
        if [ -n "${KEEP:-}" ]; then
            echo "${0##*/}: the work folder is kept: $harness_work" >&2
        else
            # A case may have taken the write permission away from a file of it.
            chmod -R u+w "$harness_work" 2>/dev/null
            rm -rf "$harness_work"
        fi
    fi
    return 0
}
trap harness_exit EXIT
