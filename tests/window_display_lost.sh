#!/usr/bin/env bash
# window_display_lost.sh: the window's X server ends in the middle of the show (killed,
# or told to end) while screenshots and a trace wait for their moments. Each run ends
# at once with exit 1 and one line of ours, removes its partial files and writes no
# output; under the sanitizers nothing is used after it is freed (Xlib's own handler
# called exit(), whose static destructors ran while the machine's thread played on).
#   bash tests/window_display_lost.sh path/to/nocturn source-dir
# shellcheck source=tests/harness.bash
source "$(dirname "$0")/harness.bash"
nocturn=$(realpath "$1")
make_work
# shellcheck source=tools/xvfb.bash
source "$(dirname "$0")/../tools/xvfb.bash"
at_exit stop_xvfb
need Xvfb timeout

# name | the signal that ends the server | seconds into the show | the outputs
cases=(
  "server killed, a screenshot waits|KILL|3|--screenshot 40:OUT/s.png"
  "server told to end, a screenshot waits|TERM|3|--screenshot 40:OUT/s.png"
  "server killed at the start, a trace and screenshots|KILL|1|--trace OUT/t.txt --screenshot 20:OUT/a.png --screenshot 40:OUT/b.png"
  "server killed in the fire, a trace|KILL|6|--trace OUT/t.txt"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r name signal seconds outputs <<<"$entry"
    # Three runs each: the fault this holds off came in one run of ten.
    for run in 1 2 3; do
        start_xvfb 211 230 || exit 1
        out=$work/out && rm -rf "$out" && mkdir -p "$out"
        # shellcheck disable=SC2086
        env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout -s KILL 60 "$nocturn" --seed 1 ${outputs//OUT/$out} \
            >"$work/stdout" 2>"$work/stderr" &
        pid=$!
        sleep "$seconds"
        kill -"$signal" "$xvfb"
        wait "$xvfb" 2>/dev/null
        # A killed server leaves its lock and socket: they go, so the number is free again.
        if [ "$(tr -d ' ' 2>/dev/null <"/tmp/.X${DISPLAY#:}-lock")" = "$xvfb" ]; then
            rm -f "/tmp/.X${DISPLAY#:}-lock" "/tmp/.X11-unix/X${DISPLAY#:}"
        fi
        xvfb=
        wait $pid
        got=$?
        [ $got -eq 1 ] || fail "$name (run $run): exit $got, expected 1: $(head -c 600 "$work/stderr")"
        [ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "$name (run $run): not one line: $(head -c 600 "$work/stderr")"
        grep -q "lost the X display ':[0-9]*' during the show" "$work/stderr" ||
            fail "$name (run $run): $(head -c 600 "$work/stderr")"
        [ -z "$(ls -A "$out")" ] || fail "$name (run $run): files left: $(ls -A "$out")"
    done
done

finish "window display lost"
