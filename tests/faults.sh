#!/usr/bin/env bash
# faults.sh: the outputs, signals and messages when a user does what a program must
# survive: encoders that stop reading or never end, signals at any moment of a
# recording, pipes as outputs, two outputs to one file, links and modes of the files
# replaced, closed or full standard output, displays that cannot be reached. Every
# case ends in bounded time with the expected exit, one line on stderr where it
# fails, and no partial file nor encoder left behind.
#   bash tests/faults.sh path/to/nocturn source-dir
set -u
nocturn=$(realpath "$1")
work=$(mktemp -d)
cleanup() {
    # Readers and encoders this script started, if a case left one.
    jobs -p | xargs -r kill -KILL 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

timeout=$(command -v timeout) || { echo "timeout is not installed"; exit 1; }
ffmpeg=$(command -v ffmpeg) || { echo "ffmpeg is not installed"; exit 1; }
ffprobe=$(command -v ffprobe) || { echo "ffprobe is not installed"; exit 1; }
# The stall bound, lowered from its generous default so that the cases that wait
# for it take seconds.
export NOCTURN_STALL_SECONDS=2

# A directory for PATH holding `name` as a script (the rest of the pair real): each
# script writes its pid to $work/pid-NAME first and then becomes the program it runs.
programs() {
    local dir=$work/bin-$1
    mkdir -p "$dir"
    printf '#!/usr/bin/env bash\necho $$ >"%s/pid-%s"\n%s\n' "$work" "$1" "$3" >"$dir/$2"
    chmod +x "$dir/$2"
    [ "$2" = ffmpeg ] && ln -sf "$ffprobe" "$dir/ffprobe"
    [ "$2" = ffprobe ] && ln -sf "$ffmpeg" "$dir/ffmpeg"
    echo "$dir"
}
waitFor() {  # waitFor FILE: until it exists (10 s at most)
    for _ in $(seq 200); do [ -e "$1" ] && return 0; sleep 0.05; done
    return 1
}
leftovers() { find "$work" -name '*.partial-*'; }

# ---- Signals and stuck encoders during --record ---------------------------------------
never_reads=$(programs never-reads ffmpeg 'exec sleep 600')
real_ffmpeg=$(programs real ffmpeg "exec \"$ffmpeg\" \"\$@\"")
closes_input=$(programs closes-input ffmpeg 'exec 0<&- sleep 600')
slow_count=$(programs slow-count ffprobe "sleep 1; exec \"$ffprobe\" \"\$@\"")
stuck_count=$(programs stuck-count ffprobe 'exec sleep 600')

# name | PATH | arguments | the program whose pid file tells it runs | a shell command
# after that ("-": wait for the partial video instead) | signals to send, in order ("" none) | exit | text of the one message
cases=(
  "encoder never reads, SIGTERM|$never_reads|--seed 1|never-reads|sleep 0.5|TERM|143|stopped by a signal"
  "encoder never reads, two SIGINT|$never_reads|--seed 1|never-reads|sleep 0.5|INT INT|130|stopped by a signal"
  "encoder never reads, SIGHUP|$never_reads|--seed 1|never-reads|sleep 0.5|HUP|129|stopped by a signal"
  "encoder never reads, SIGQUIT|$never_reads|--seed 1|never-reads|sleep 0.5|QUIT|131|stopped by a signal"
  "encoder never reads, SIGUSR1|$never_reads|--seed 1|never-reads|sleep 0.5|USR1|138|stopped by a signal"
  "encoder never reads, SIGUSR2|$never_reads|--seed 1|never-reads|sleep 0.5|USR2|140|stopped by a signal"
  "encoder never reads, stall bound|$never_reads|--seed 1|never-reads|true||1|ffmpeg took no frames for 2 s"
  "encoder suspended, SIGTERM|$real_ffmpeg|--seed 1|real|kill -STOP \$(cat $work/pid-real); sleep 0.5|TERM|143|stopped by a signal"
  "encoder suspended, stall bound|$real_ffmpeg|--seed 1|real|kill -STOP \$(cat $work/pid-real)||1|ffmpeg took no frames for 2 s"
  "encoder closes its input, never ends|$closes_input|--seed 1 --key-at 1|closes-input|true||1|ffmpeg wrote nothing and did not end for 2 s"
  "encoder closes its input, SIGTERM|$closes_input|--seed 1 --key-at 1|closes-input|sleep 0.5|TERM|143|stopped by a signal"
  "SIGTERM while the frames are counted|$stuck_count|--seed 1 --key-at 1|stuck-count|true|TERM|143|stopped by a signal"
  "ffprobe never answers|$stuck_count|--seed 1 --key-at 1|stuck-count|true||1|ffprobe told nothing for 2 s"
  "second Ctrl+C 50 ms after the first|$slow_count|--seed 1|-|sleep 0.3|INT 0.05 INT|130|stopped by a signal"
  "second Ctrl+C 100 ms after the first|$slow_count|--seed 1|-|sleep 0.3|INT 0.1 INT|130|stopped by a signal"
  "second Ctrl+C 200 ms after the first|$slow_count|--seed 1|-|sleep 0.3|INT 0.2 INT|130|stopped by a signal"
  "SIGTERM after the show, before the rename|$slow_count|--seed 1 --key-at 1|slow-count|true|TERM|143|stopped by a signal"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r name path arguments program then signals code text <<<"$entry"
    rm -f "$work"/pid-* "$work/video.mkv"
    # shellcheck disable=SC2086
    PATH=$path:$PATH "$timeout" -s KILL 60 "$nocturn" $arguments --record "$work/video.mkv" >/dev/null \
        2>"$work/stderr" &
    pid=$!
    if [ "$program" != - ]; then
        waitFor "$work/pid-$program" || fail "$name: $program did not start"
    else
        for _ in $(seq 200); do [ -n "$(leftovers)" ] && break; sleep 0.05; done
    fi
    eval "$then"
    for signal in $signals; do
        case $signal in
            [0-9]*) sleep "$signal" ;;
            *) kill -"$signal" "$(pgrep -P $pid)" 2>/dev/null ;;
        esac
    done
    wait $pid
    got=$?
    [ "$got" -eq "$code" ] || fail "$name: exit $got, expected $code: $(cat "$work/stderr")"
    [ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "$name: expected one line on stderr, got: $(cat "$work/stderr")"
    grep -qF -- "$text" "$work/stderr" || fail "$name: the message does not say '$text': $(cat "$work/stderr")"
    [ ! -e "$work/video.mkv" ] || fail "$name: the video was written"
    [ -z "$(leftovers)" ] || fail "$name: partial files left: $(leftovers)"
    for file in "$work"/pid-*; do
        [ -e "$file" ] || continue
        if kill -0 "$(cat "$file")" 2>/dev/null; then
            fail "$name: ${file##*/pid-} still runs"
            kill -KILL "$(cat "$file")"
        fi
    done
done

# ---- Pipes as outputs ---------------------------------------------------------------
"$nocturn" --headless --seed 3 --key-at 2 --trace "$work/plain.txt" >/dev/null || fail "plain trace: failed"
pipe=$work/pipe
# name | arguments (PIPE: the pipe) | what the reader must have received
pipes=(
  "trace|--headless --seed 3 --key-at 2 --trace PIPE|cmp -s $work/received $work/plain.txt"
  "screenshot|--headless --seed 3 --key-at 2 --screenshot 1:PIPE.png|head -c 8 $work/received | od -An -tx1 | grep -q '89 50 4e 47 0d 0a 1a 0a'"
  "video|--seed 3 --key-at 1 --record PIPE.mkv|[ \"\$(ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 $work/received)\" -gt 100 ]"
)
for entry in "${pipes[@]}"; do
    IFS='|' read -r name arguments check <<<"$entry"
    rm -f "$pipe"* "$work/received"
    target=$pipe
    [[ $arguments == *PIPE.png* ]] && target=$pipe.png
    [[ $arguments == *PIPE.mkv* ]] && target=$pipe.mkv
    mkfifo "$target"
    cat "$target" >"$work/received" &
    reader=$!
    # shellcheck disable=SC2086
    "$timeout" -s KILL 60 "$nocturn" ${arguments//PIPE/$pipe} >/dev/null 2>"$work/stderr"
    got=$?
    [ $got -eq 0 ] || fail "$name onto a pipe: exit $got: $(cat "$work/stderr")"
    "$timeout" 10 tail --pid=$reader -f /dev/null || { kill $reader; fail "$name onto a pipe: the reader never saw the end"; }
    eval "$check" || fail "$name onto a pipe: the reader did not receive it"
    # No reader: refused at once, said plainly.
    # shellcheck disable=SC2086
    "$timeout" -s KILL 60 "$nocturn" ${arguments//PIPE/$pipe} >"$work/stdout" 2>"$work/stderr"
    got=$?
    [ $got -eq 2 ] || fail "$name onto a pipe without a reader: exit $got: $(cat "$work/stderr")"
    grep -q "no program is reading the pipe" "$work/stderr" || fail "$name onto a pipe without a reader: $(cat "$work/stderr")"
    [ -s "$work/stdout" ] && fail "$name onto a pipe without a reader: the show ran"
done

# A reader that stops reading the trace: one SIGTERM ends the program.
rm -f "$pipe"
mkfifo "$pipe"
sleep 600 <"$pipe" &
reader=$!
"$timeout" -s KILL 60 "$nocturn" --headless --seed 3 --trace "$pipe" >/dev/null 2>"$work/stderr" &
pid=$!
sleep 1
kill -TERM "$(pgrep -P $pid)"
wait $pid
got=$?
[ $got -eq 143 ] || fail "trace onto a stuck pipe, one SIGTERM: exit $got, expected 143"
kill $reader

# ---- Files: two outputs to one, links, modes, closed standard output ---------------------
mkdir -p "$work/files"
cd "$work/files" || exit 1
echo "the file that was there" >p.mkv
cp p.mkv p.png
ln -s p.mkv link.mkv
# arguments | text of the message
same=(
  "--record p.mkv --trace p.mkv|--trace and --record both write 'p.mkv'"
  "--trace p.png --headless --screenshot 1:p.png|--trace and --screenshot both write 'p.png'"
  "--headless --screenshot 1:p.png --screenshot 5:p.png|two --screenshot write 'p.png'"
  "--headless --screenshot 1:p.png --screenshot 5:./p.png|are the same file"
  "--record link.mkv --trace $work/files/p.mkv|are the same file"
  "--headless --trace new.txt --trace=./new.txt|--trace is given twice"
)
for entry in "${same[@]}"; do
    IFS='|' read -r arguments text <<<"$entry"
    # shellcheck disable=SC2086
    "$timeout" 60 "$nocturn" $arguments >"$work/stdout" 2>"$work/stderr"
    got=$?
    [ $got -eq 2 ] || fail "same file ($arguments): exit $got"
    grep -qF -- "$text" "$work/stderr" || fail "same file ($arguments): $(cat "$work/stderr")"
    [ "$(wc -l <"$work/stderr")" -eq 2 ] || fail "same file ($arguments): not one line and the hint"
done
[ "$(cat p.mkv)" = "the file that was there" ] && [ "$(cat p.png)" = "the file that was there" ] ||
    fail "same file: the file that was there was changed"
[ -z "$(leftovers)" ] || fail "same file: partial files left: $(leftovers)"

# A symlink is written where it points; a hard link stays one; a mode is kept.
mkdir -p real && echo old >real/target.txt && ln -sf real/target.txt via-link.txt
echo old >hard-a.txt && ln -f hard-a.txt hard-b.txt
echo old >private.txt && chmod 600 private.txt
echo old >shared.txt && chmod 664 shared.txt
for target in via-link.txt hard-a.txt private.txt shared.txt fresh.txt; do
    (umask 022 && "$nocturn" --headless --seed 3 --key-at 2 --trace "$target" >/dev/null) || fail "trace into $target failed"
done
[ -L via-link.txt ] || fail "symlink: the link was replaced by a file"
cmp -s real/target.txt "$work/plain.txt" || fail "symlink: the trace did not reach the file it points to"
cmp -s hard-b.txt "$work/plain.txt" || fail "hard link: the other name does not see the new file"
[ "$(stat -c %h hard-a.txt)" -eq 2 ] || fail "hard link: broken"
[ "$(stat -c %a private.txt)" = 600 ] || fail "mode 600: became $(stat -c %a private.txt)"
[ "$(stat -c %a shared.txt)" = 664 ] || fail "mode 664: became $(stat -c %a shared.txt)"
[ "$(stat -c %a fresh.txt)" = 644 ] || fail "a new file under umask 022: $(stat -c %a fresh.txt)"
[ -z "$(leftovers)" ] || fail "links and modes: partial files left: $(leftovers)"

# Standard output closed: the console text does not land in the trace.
"$nocturn" --headless --seed 3 --key-at 2 --trace closed.txt >&- 2>"$work/stderr" ||
    fail "closed standard output: failed: $(cat "$work/stderr")"
cmp -s closed.txt "$work/plain.txt" || fail "closed standard output: the trace holds other text"
cd "$work" || exit 1

# ---- Messages ----------------------------------------------------------------------
ln -s /dev/full "$work/full.png"
# An X display number with no server behind it.
for unserved in $(seq ${NOCTURN_TEST_DISPLAYS:-240 260}); do
    [ -e /tmp/.X11-unix/X$unserved ] || [ -e /tmp/.X$unserved-lock ] || break
done
# name | environment | arguments | exit | text of the one line
messages=(
  "--help into a full device|-|--help >/dev/full|1|nocturn: write error: No space left on device"
  "--version into a full device|-|--version >/dev/full|1|nocturn: write error: No space left on device"
  "the console into a full device|-|--headless --seed 1 --key-at 1 >/dev/full|1|nocturn: write error: No space left on device"
  "a screenshot onto a full disk|-|--headless --seed 1 --key-at 2 --screenshot 1:$work/full.png|1|No space left on device"
  "an X display with no server|-u WAYLAND_DISPLAY DISPLAY=:$unserved|--seed 1|1|cannot reach the X display ':$unserved'. Run with --headless to play the show without one, or with --terminal"
  "an X display that is no name|-u WAYLAND_DISPLAY DISPLAY=garbage|--seed 1|1|cannot reach the X display 'garbage'. Run with --headless"
  "a bogus Wayland display|-u DISPLAY -u XDG_RUNTIME_DIR WAYLAND_DISPLAY=bogus|--seed 1|1|cannot reach the Wayland display 'bogus'"
  "a video driver asked for that cannot start|-u WAYLAND_DISPLAY DISPLAY=:$unserved SDL_VIDEODRIVER=x11|--seed 1|1|SDL_VIDEODRIVER asks for 'x11', which cannot start"
  "no display at all|-u DISPLAY -u WAYLAND_DISPLAY|--seed 1|1|neither DISPLAY nor WAYLAND_DISPLAY is set"
)
for entry in "${messages[@]}"; do
    IFS='|' read -r name environment arguments code text <<<"$entry"
    [ "$environment" = - ] && environment=
    # shellcheck disable=SC2086
    eval "env -u SDL_VIDEODRIVER $environment \"$timeout\" 60 \"$nocturn\" >/dev/null $arguments" 2>"$work/stderr"
    got=$?
    [ $got -eq "$code" ] || fail "$name: exit $got, expected $code: $(cat "$work/stderr")"
    [ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "$name: expected one line on stderr, got: $(cat "$work/stderr")"
    grep -qF -- "$text" "$work/stderr" || fail "$name: the message does not say '$text': $(cat "$work/stderr")"
done

# On a terminal, an error during --record comes on a line of its own, after the
# progress line is ended.
if command -v script >/dev/null; then
    killed=$(programs killed ffmpeg 'head -c 8000000 >/dev/null; kill -KILL $$')
    PATH=$killed:$PATH "$timeout" 60 script -qec "'$nocturn' --seed 1 --key-at 3 --record '$work/t.mkv'" /dev/null \
        >"$work/terminal"
    # The message starts a line, or follows the code that clears the progress line.
    grep -aq $'\\(^\\|\r\033\\[K\\)nocturn: cannot record' "$work/terminal" ||
        fail "progress line: the error is glued to it: $(od -c "$work/terminal" | tail -5)"
fi

if [ $failures -eq 0 ]; then echo "faults: all checks passed"; exit 0; fi
exit 1
