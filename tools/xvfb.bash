# xvfb.bash: a private X server on the first free display number (sourced, not run).
#   source tools/xvfb.bash
#   start_xvfb FIRST LAST [WIDTHxHEIGHTxDEPTH]
#                            (NOCTURN_TEST_DISPLAYS="FIRST LAST" sets other numbers)
# start_xvfb starts Xvfb (a screen of 1024x768x24 unless told, no TCP) on the first
# number of the range
# that no server holds, and keeps it only once the number's lock file names that
# server and its socket is there: another run may take the same number a moment
# before this one, and then this one's server ends and the next number is tried.
# On success DISPLAY is exported, $xvfb holds the server's process id, and the server
# is stopped when the shell exits (after what the EXIT trap did already, which it
# keeps: set that trap first). With no number left it says so on stderr and returns 1.
xvfb=""

# Ends the server start_xvfb started, and waits for it to let its number go.
stop_xvfb() {
  [ -n "$xvfb" ] || return 0
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  xvfb=""
}

start_xvfb() {
  local range=${NOCTURN_TEST_DISPLAYS:-$1 $2} screen=${3:-1024x768x24} first last n previous since
  read -r first last <<<"$range"
  for n in $(seq "$first" "$last"); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 "$screen" -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    # The server that wins the number writes its process id into the lock file, then
    # makes the socket; one that lost it to another server ends. A start takes a second
    # or two; one that is not ready in a minute is given up.
    since=$SECONDS
    until owns_display "$n"; do
      kill -0 "$xvfb" 2>/dev/null && [ $((SECONDS - since)) -lt 60 ] || break
      sleep 0.05
    done
    if owns_display "$n"; then
      export DISPLAY=:$n
      eval "set -- $(trap -p EXIT)"
      previous=${3:-}
      # shellcheck disable=SC2064  # the trap's text as it stands now, and the stop after it
      trap "$previous
stop_xvfb" EXIT
      return 0
    fi
    stop_xvfb
  done
  echo "${0##*/}: no free X display number in $range for Xvfb" >&2
  return 1
}

# Whether the server start_xvfb started holds display N and takes clients there.
owns_display() {
  [ "$(tr -d ' ' 2>/dev/null <"/tmp/.X$1-lock")" = "$xvfb" ] && [ -S "/tmp/.X11-unix/X$1" ] && kill -0 "$xvfb" 2>/dev/null
}
