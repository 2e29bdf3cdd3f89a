# terminal_common.bash: what the terminal tests share (sourced, not a test itself):
# a private tmux server, panes captured and read back by pane_cells, waits for what a
# pane shows with generous deadlines (the show plays on the real-time clock).
#   source terminal_common.bash path/to/nocturn
# shellcheck source=tests/harness.bash
source "$(dirname "${BASH_SOURCE[0]}")/harness.bash"
need tmux
nocturn=$(realpath "$1")
pane_cells=$(dirname "$nocturn")/pane_cells
make_work
export LC_ALL=C.UTF-8
tmux_socket="nocturn-test-$$"
tmux_() { tmux -u -L "$tmux_socket" -f /dev/null "$@"; }
at_exit 'tmux_ kill-server 2>/dev/null; sleep 0.2'
started=$(date +%s)
elapsed() { echo $(($(date +%s) - started)); }

# A detached session of COLUMNSxROWS running a plain shell, started in $work.
new_session() {
  tmux_ new-session -d -x "$1" -y "$2" -s show -c "$work" "env -i PATH=$PATH HOME=$work TERM=tmux-256color LC_ALL=C.UTF-8 bash --norc --noprofile"
  # The shell's first prompt (slow to come on a loaded machine).
  local since
  since=$(date +%s)
  until [ -n "$(tmux_ capture-pane -t show -p | tr -d ' \n')" ]; do
    [ $(($(date +%s) - since)) -ge 60 ] && { fail "the session's shell gave no prompt within 60 s"; exit 1; }
    sleep 0.1
  done
}

# Runs nocturn with these arguments in the session's shell (with the environment
# assignments of $run_env before it), between two readings of the terminal's modes;
# its process id goes to $work/pid, its standard error to $work/err and its exit code,
# once it is done and the modes after it are read, to $work/code.
run_env=""
run_sent=0
show_started=""
run_nocturn() {
  rm -f "$work/code" "$work/pid" "$work/before" "$work/after"
  run_sent=$(date +%s)
  show_started=""
  {
    echo "stty -a > $work/before"
    echo "env $run_env bash -c 'echo \$\$ > $work/pid; exec \"\$0\" \"\$@\"' $(printf '%q ' "$nocturn" "$@") 2>$work/err"
    echo "code=\$?"
    echo "stty -a > $work/after"
    echo "echo \$code > $work/code"
  } >"$work/run.sh"
  tmux_ send-keys -t show "bash $work/run.sh" Enter
}

# The show's moments are counted from its start: the first time the pane is on the
# alternate screen after run_nocturn (the show has taken the terminal). Starting takes
# long on a loaded machine (a shell, the program, Chafa), so it gets its own deadline.
start_deadline=60
# Succeeds once the show has started (and sets $show_started); fails once it has not
# within $start_deadline seconds of run_nocturn.
show_has_started() {
  [ -n "$show_started" ] && return 0
  if alternate_on; then show_started=$(date +%s); return 0; fi
  [ $(($(date +%s) - run_sent)) -lt "$start_deadline" ] && return 1
  fail "the show did not take the terminal within ${start_deadline}s"
  return 2
}
# Waits for the show's start (on the alternate screen), failing after $start_deadline.
wait_for_start() {
  local state
  while :; do
    show_has_started; state=$?
    [ $state -eq 0 ] && return 0
    [ $state -eq 2 ] && return 1
    [ -s "$work/code" ] && { fail "the run ended before it took the terminal: exit $(cat "$work/code")"; return 1; }
    sleep 0.1
  done
}

# The pane with its colours, trailing blanks kept, into $work/$1.pane.
capture() { tmux_ capture-pane -t show -e -p -N >"$work/$1.pane"; }
# The pane's plain text.
plain() { tmux_ capture-pane -t show -p; }
alternate_on() { [ "$(tmux_ display-message -t show -p '#{alternate_on}')" = 1 ]; }

# summary NAME: pane_cells' counts of $work/NAME.pane, as shell variables:
# lit red blue grey symbols letters (whole pane), band2_red, band1_grey, band0_lit,
# truecolour.
# shellcheck disable=SC2034  # read by the conditions that wait_for evaluates
lit=0 red=0 blue=0 grey=0 symbols=0 letters=0 band2_red=0 band1_grey=0 band0_lit=0 truecolour=0
summary() {
  eval "$("$pane_cells" summary <"$work/$1.pane" | awk '
    $1 == "band" { lit += $3; red += $4; blue += $5; grey += $6; symbols += $7; letters += $8
                   band[$2 "_lit"] = $3; band[$2 "_red"] = $4; band[$2 "_grey"] = $6 }
    $1 == "truecolour" { truecolour = $2 }
    END { printf "lit=%d red=%d blue=%d grey=%d symbols=%d letters=%d band2_red=%d band1_grey=%d band0_lit=%d truecolour=%d\n",
                 lit, red, blue, grey, symbols, letters, band["2_red"], band["1_grey"], band["0_lit"], truecolour }')"
}

# wait_for NAME DEADLINE CONDITION: captures the pane as NAME until CONDITION (shell
# code, run after `summary NAME`) holds, or fails once DEADLINE seconds have gone by
# since the show started (see wait_for_start). With NOCTURN_PANE_PICTURES set to a folder, the pane that answered
# is also drawn there as NAME.png.
wait_for() {
  local name=$1 deadline=$2 condition=$3
  wait_for_start || return 1
  while :; do
    capture "$name"
    summary "$name"
    if eval "$condition"; then
      if [ -n "${NOCTURN_PANE_PICTURES:-}" ]; then
        local width height
        read -r width height < <(tmux_ display-message -t show -p '#{pane_width} #{pane_height}')
        "$pane_cells" png "$NOCTURN_PANE_PICTURES/$name.png" "$width" "$height" <"$work/$name.pane"
      fi
      return 0
    fi
    if [ $(($(date +%s) - show_started)) -ge "$deadline" ] || [ -s "$work/code" ]; then
      fail "$name: not seen within ${deadline}s ($("$pane_cells" summary <"$work/$name.pane" | tr '\n' ' '))"
      return 1
    fi
    sleep 0.1
  done
}

# Waits up to SECONDS for the run started by run_nocturn to finish.
wait_for_end() {
  local since
  since=$(date +%s)
  until [ -s "$work/code" ]; do
    [ $(($(date +%s) - since)) -ge "$1" ] && { fail "the run did not end within $1 s"; return 1; }
    sleep 0.1
  done
}

# Waits up to SECONDS for the pane to be on the alternate screen (on) or off it (off).
wait_for_screen() {
  local want=$1 seconds=$2 since
  since=$(date +%s)
  while :; do
    if alternate_on; then [ "$want" = on ] && return 0; else [ "$want" = off ] && return 0; fi
    [ $(($(date +%s) - since)) -ge "$seconds" ] && return 1
    sleep 0.1
  done
}

# After a run: the terminal's modes as before it, the normal screen back.
check_given_back() {
  cmp -s "$work/before" "$work/after" || fail "$1: stty -a differs after the run: $(diff "$work/before" "$work/after" | head -5)"
  alternate_on && fail "$1: still on the alternate screen"
  return 0
}
