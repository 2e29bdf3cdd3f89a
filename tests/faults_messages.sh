#!/usr/bin/env bash
# faults_messages.sh: faults of the environment said in our words, in one line, with
# no other program's line beside it: a display of 8-bit colour, a cache folder that
# cannot be written (Mesa's complaint about it), --terminal with standard input that
# is not a terminal (no key could end the show).
#   bash tests/faults_messages.sh path/to/nocturn source-dir
# shellcheck source=tests/harness.bash
source "$(dirname "$0")/harness.bash"
nocturn=$(realpath "$1")
make_work
# shellcheck source=tools/xvfb.bash
source "$(dirname "$0")/../tools/xvfb.bash"
at_exit stop_xvfb
need Xvfb script timeout
touch "$work/a-file"

# name | the X screen | environment | arguments | exit | the one line ("": nothing on stderr)
cases=(
  "an 8-bit display|1024x768x8|-|--seed 1 --key-at 1|1|cannot open a window: the display shows too few colours (a palette of 8 bits or fewer); the window needs 15-bit colour or more. Run with --headless"
  "a cache folder under a file|1024x768x24|XDG_CACHE_HOME=$work/a-file/cache|--seed 1 --key-at 1|0|"
  "a cache folder that cannot be made|1024x768x24|XDG_CACHE_HOME=/proc/no-cache|--seed 1 --key-at 1|0|"
  "no cache folder, a home under a file|1024x768x24|-u XDG_CACHE_HOME HOME=$work/a-file/home|--seed 1 --key-at 1|0|"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r name screen environment arguments code text <<<"$entry"
    [ "$environment" = - ] && environment=
    start_xvfb 231 239 "$screen" || exit 1
    # shellcheck disable=SC2086
    env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u MESA_SHADER_CACHE_DISABLE $environment timeout -s KILL 60 \
        "$nocturn" $arguments >"$work/stdout" 2>"$work/stderr"
    got=$?
    stop_xvfb
    [ $got -eq "$code" ] || fail "$name: exit $got, expected $code: $(cat "$work/stderr")"
    if [ -z "$text" ]; then
        [ ! -s "$work/stderr" ] || fail "$name: expected nothing on stderr, got: $(cat "$work/stderr")"
    else
        [ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "$name: expected one line on stderr, got: $(cat "$work/stderr")"
        grep -qF -- "$text" "$work/stderr" || fail "$name: the message does not say '$text': $(cat "$work/stderr")"
    fi
done

# --terminal in a terminal whose standard input is not one: refused, unless a key is
# scripted (--key-at), which then ends the show.
# name | standard input | arguments | exit | text of the output
terminal=(
  "standard input from /dev/null|/dev/null|--terminal|2|nocturn: --terminal reads its keys from standard input, which is not a terminal: no key could end the show. Run it from a terminal, or give --key-at SECONDS."
  "standard input from a file, a key scripted|$work/a-file|--terminal --key-at 1|0|Have a nice day"
)
for entry in "${terminal[@]}"; do
    IFS='|' read -r name input arguments code text <<<"$entry"
    TERM=xterm-256color timeout -s KILL 60 script -qec "stty cols 100 rows 40; '$nocturn' $arguments <'$input'" \
        /dev/null >"$work/terminal" </dev/null
    got=$?
    [ $got -eq "$code" ] || fail "--terminal, $name: exit $got, expected $code: $(tail -c 300 "$work/terminal")"
    grep -qaF -- "$text" "$work/terminal" || fail "--terminal, $name: no '$text' in $(tail -c 300 "$work/terminal" | od -c | tail -4)"
done

finish "faults messages"
