# terminal_script.bash: what the tests of the show under `script` share (sourced, not
# a test itself): $work (removed at the end), the pipelines' process groups in groups
# (killed at the end), fail, the run's own script and the wait for its start.
#   source terminal_script.bash path/to/nocturn
set -u
nocturn=$(realpath "$1")
command -v script >/dev/null || { echo "skipped: script (util-linux) is not installed"; exit 77; }
work=$(mktemp -d)
# The pipelines' process groups (each job's, under set -m): the end kills every sleep of
# them, which would otherwise hold the test's output open for minutes.
groups=()
trap 'for g in "${groups[@]}"; do kill -- -$g 2>/dev/null; done; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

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
  local since=$(date +%s)
  until [ -s "$2/pid" ]; do
    [ $(($(date +%s) - since)) -ge 30 ] && { fail "$1: the program did not start"; return 1; }
    sleep 0.1
  done
}
