# terminal_script.bash: what the tests of the show under `script` share (sourced, not
# a test itself): $work (removed at the end), the pipelines' process groups in groups
# (killed at the end), fail, the run's own script and the wait for its start.
#   source terminal_script.bash path/to/nocturn
# shellcheck source=tests/harness.bash
source "$(dirname "${BASH_SOURCE[0]}")/harness.bash"
nocturn=$(realpath "$1")
skip_without script
make_work
# The pipelines' process groups (each job's, under set -m): the end kills every sleep of
# them, which would otherwise hold the test's output open for minutes.
# shellcheck disable=SC2034  # filled by the tests, read by the clean-up
groups=()
at_exit 'for g in "${groups[@]}"; do kill -- -$g 2>/dev/null; done'

# run_script DIR COLUMNS ROWS: DIR/run.sh, for `script -c "sh DIR/run.sh"`: in a
# terminal of that size, the terminal's modes into DIR/before, the show with seed 1
# (its process id into DIR/pid, its standard error into DIR/err), the modes after it
# into DIR/after, and then its exit code into DIR/code.
run_script() {
  local dir=$1
  cat >"$dir/run.sh" <<SCRIPT
stty cols $2 rows $3
stty -a >"$dir/before"
sh -c 'echo \$\$ >"$dir/pid"; exec "$nocturn" --terminal --seed 1' 2>"$dir/err"
echo \$? >"$dir/code.tmp"
stty -a >"$dir/after"
mv "$dir/code.tmp" "$dir/code"
SCRIPT
}

# started NAME DIR: waits up to 30 s for the show of DIR/run.sh to start (DIR/pid
# written); fails the case NAME otherwise.
started() {
  local since
  since=$(date +%s)
  until [ -s "$2/pid" ]; do
    [ $(($(date +%s) - since)) -ge 30 ] && { fail "$1: the program did not start"; return 1; }
    sleep 0.1
  done
}
