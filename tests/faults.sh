#!/usr/bin/env bash
# faults.sh: the outputs, signals and messages when a user does what a program must
# survive: encoders that stop reading or never end, signals at any moment of a
# recording, pipes as outputs, two outputs to one file, links and modes of the files
# replaced, closed or full standard output, displays that cannot be reached. Every
# case ends in bounded time with the expected exit, one line on stderr where it
# fails, and no partial file nor encoder left behind.
#   bash tests/faults.sh path/to/nocturn source-dir
# shellcheck source=tests/harness.bash
source "$(dirname "$0")/harness.bash"
nocturn=$(realpath "$1")
make_work
# shellcheck source=tools/xvfb.bash
source "$(dirname "$0")/../tools/xvfb.bash"
# Readers and encoders this script started, if a case left one, are killed; then the
# X server lets its number go.
at_exit 'jobs -p | xargs -r kill -KILL 2>/dev/null'
at_exit stop_xvfb

need timeout ffmpeg ffprobe
timeout=$(command -v timeout) ffmpeg=$(command -v ffmpeg) ffprobe=$(command -v ffprobe)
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
# | signals ignored when the program starts (nohup's SIGHUP, a background job's SIGINT and SIGQUIT): they stay ignored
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
  "SIGHUP ignored at start (nohup), then SIGTERM|$never_reads|--seed 1|never-reads|sleep 0.5|HUP 0.3 TERM|143|stopped by a signal|HUP"
  "SIGINT ignored at start (a background job), then SIGTERM|$never_reads|--seed 1|never-reads|sleep 0.5|INT INT 0.3 TERM|143|stopped by a signal|INT"
  "SIGQUIT ignored at start, then SIGTERM|$never_reads|--seed 1|never-reads|sleep 0.5|QUIT 0.3 TERM|143|stopped by a signal|QUIT"
  "SIGTERM ignored at start, then SIGHUP|$never_reads|--seed 1|never-reads|sleep 0.5|TERM 0.3 HUP|129|stopped by a signal|TERM"
  "SIGINT and SIGQUIT ignored, SIGHUP not|$never_reads|--seed 1|never-reads|sleep 0.5|INT QUIT HUP|129|stopped by a signal|INT,QUIT"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r name path arguments program after signals code text ignored <<<"$entry"
    rm -f "$work"/pid-* "$work/video.mkv"
    ignoring=()
    [ -n "$ignored" ] && ignoring=(env --ignore-signal="$ignored")
    # shellcheck disable=SC2086
    PATH=$path:$PATH "$timeout" -s KILL 60 "${ignoring[@]}" "$nocturn" $arguments --record "$work/video.mkv" >/dev/null \
        2>"$work/stderr" &
    pid=$!
    if [ "$program" != - ]; then
        waitFor "$work/pid-$program" || fail "$name: $program did not start"
    else
        for _ in $(seq 200); do [ -n "$(leftovers)" ] && break; sleep 0.05; done
    fi
    eval "$after"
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

# A reader that stops reading (its pipe full from the start): every wait on an output
# ends within a second of a termination request, with the signal's code, and leaves nothing at the output's name.
# name | the output's option (PIPE: a pipe whose reader never reads; STDOUT: the
# program's standard output is that pipe) | signals | exit
stuck=(
  "trace, SIGTERM|--headless --seed 3 --trace PIPE|TERM|143"
  "trace, two SIGINT|--headless --seed 3 --trace PIPE|INT INT|130"
  "trace, SIGHUP|--headless --seed 3 --trace PIPE|HUP|129"
  "trace on /dev/stdout, SIGTERM|--headless --seed 3 --trace /dev/stdout STDOUT|TERM|143"
  "trace on /dev/stdout, SIGHUP|--headless --seed 3 --trace /dev/stdout STDOUT|HUP|129"
  "console and trace on a stuck standard output, two SIGINT|--headless --seed 3 --trace /dev/stdout STDOUT|INT INT|130"
  "video, SIGTERM|--seed 3 --record PIPE.mkv|TERM|143"
  "video, two SIGINT|--seed 3 --record PIPE.mkv|INT INT|130"
  "video, SIGHUP|--seed 3 --record PIPE.mkv|HUP|129"
  "screenshot, SIGTERM|--headless --seed 3 --screenshot 0.5:PIPE.png|TERM|143"
  "screenshot, SIGHUP|--headless --seed 3 --screenshot 0.5:PIPE.png|HUP|129"
)
for entry in "${stuck[@]}"; do
    IFS='|' read -r name arguments signals code <<<"$entry"
    rm -f "$pipe"*
    target=$pipe
    [[ $arguments == *PIPE.png* ]] && target=$pipe.png
    [[ $arguments == *PIPE.mkv* ]] && target=$pipe.mkv
    mkfifo "$target"
    # A reader that opens the pipe and never reads it.
    # shellcheck disable=SC2217
    sleep 600 <"$target" &
    reader=$!
    # Full before the program starts: its first write waits.
    head -c 65536 /dev/zero >"$target"
    output=/dev/null
    if [[ $arguments == *STDOUT ]]; then output=$target; arguments=${arguments% STDOUT}; fi
    # shellcheck disable=SC2086
    "$timeout" -s KILL 60 "$nocturn" ${arguments//PIPE/$pipe} >"$output" 2>"$work/stderr" &
    pid=$!
    sleep 1.5
    asked=$(date +%s%N)
    for signal in $signals; do kill -"$signal" "$(pgrep -P $pid)" 2>/dev/null; sleep 0.05; done
    wait $pid
    got=$?
    took=$((($(date +%s%N) - asked) / 1000000))
    [ $got -eq "$code" ] || fail "$name onto a stuck pipe: exit $got, expected $code: $(cat "$work/stderr")"
    [ $took -le 1000 ] || fail "$name onto a stuck pipe: ended $took ms after the signal"
    [ -z "$(leftovers)" ] || fail "$name onto a stuck pipe: partial files left: $(leftovers)"
    kill $reader 2>/dev/null
    wait $reader 2>/dev/null
done

# ---- Outputs named by an open descriptor: written in place on it ------------------------
# name ^ the command (NOCTURN: the program, with the trace's options) ^ what must hold after it
plain=$work/plain.txt
# shellcheck disable=SC2317  # called by the checks of the table below, through bash -c
traceLines() { grep -aE '^[0-9]+ [0-9]+ [0-9a-f]{16} [0-9a-f]{16}$|^exit -?[0-9]+$' "$1"; }
export -f traceLines
export plain work
echo "the lines that were there" >"$work/log-before"
descriptors=(
  '/dev/stdout into a pipe ^ NOCTURN --trace /dev/stdout | cat >$work/got ^ traceLines $work/got | cmp -s - $plain'
  '/dev/fd/N of a process substitution ^ NOCTURN --trace >(cat >$work/got) >/dev/null; sleep 0.5 ^ cmp -s $work/got $plain'
  '/proc/self/fd/N of a pipe ^ NOCTURN --trace /proc/self/fd/5 5> >(cat >$work/got) >/dev/null; sleep 0.5 ^ cmp -s $work/got $plain'
  '/dev/stdout appended to a file ^ NOCTURN --trace /dev/stdout >>$work/log ^ [ "$(head -1 $work/log)" = "the lines that were there" ] && [ $(stat -c %i $work/log) = $(cat $work/inode) ] && traceLines $work/log | cmp -s - $plain && grep -q "Have a nice day" $work/log'
  '/dev/stdout onto a file (>) ^ NOCTURN --trace /dev/stdout >$work/log ^ traceLines $work/log | cmp -s - $plain && grep -q "Have a nice day" $work/log && ! grep -q "were there" $work/log'
  '/dev/fd/N appended to a file ^ NOCTURN --trace /dev/fd/7 7>>$work/log >/dev/null ^ [ "$(head -1 $work/log)" = "the lines that were there" ] && [ "$(tail -n +2 $work/log)" = "$(cat $plain)" ]'
  '/dev/stderr, standard error on a file ^ NOCTURN --trace /dev/stderr 2>$work/got >/dev/null ^ cmp -s $work/got $plain'
)
for entry in "${descriptors[@]}"; do
    name=${entry%% ^ *}; rest=${entry#* ^ }; command=${rest%% ^ *}; check=${rest#* ^ }
    rm -f "$work/got"
    cp "$work/log-before" "$work/log" && stat -c %i "$work/log" >"$work/inode"
    command=${command//NOCTURN/\"$timeout\" 60 \"$nocturn\" --headless --seed 3 --key-at 2}
    bash -c "$command" 2>"$work/stderr"
    got=$?
    [ $got -eq 0 ] || fail "$name: exit $got: $(cat "$work/stderr")"
    bash -c "$check" || fail "$name: the trace did not arrive in place: $(head -c 300 "$work/got" "$work/log" 2>/dev/null)"
    [ -z "$(leftovers)" ] || fail "$name: partial files left: $(leftovers)"
done
# Refused plainly: a descriptor open for reading only, one that is not open.
refusals=(
  "/dev/stdin on a file read|--trace /dev/stdin <$work/log-before|it is open for reading only"
  "a descriptor that is not open|--trace /dev/fd/9|Bad file descriptor"
)
for entry in "${refusals[@]}"; do
    IFS='|' read -r name arguments text <<<"$entry"
    bash -c "\"$timeout\" 60 \"$nocturn\" --headless --seed 3 --key-at 2 $arguments" >/dev/null 2>"$work/stderr"
    got=$?
    [ $got -ne 0 ] || fail "$name: accepted"
    grep -qF -- "$text" "$work/stderr" || fail "$name: $(cat "$work/stderr")"
    [ "$(head -1 "$work/log-before")" = "the lines that were there" ] || fail "$name: the file read was changed"
done

# ---- Resource limits: one line and exit 1 (or the run goes on), never an abort --------------
mkdir -p "$work/limits"
# 1100 screenshots under 1024 descriptors: none is held while it waits for its moment.
shots=()
for i in $(seq 1100); do shots+=(--screenshot "$((i % 8)).$i:$work/limits/s$i.png"); done
(ulimit -n 1024 && "$timeout" 120 "$nocturn" --headless --seed 3 --key-at 7 "${shots[@]}" >/dev/null 2>"$work/stderr")
got=$?
[ $got -eq 0 ] || fail "1100 screenshots under ulimit -n 1024: exit $got: $(head -2 "$work/stderr")"
[ "$(find "$work/limits" -name 's*.png' | wc -l)" -eq 1100 ] || fail "1100 screenshots: $(find "$work/limits" -name 's*.png' | wc -l) written"
rm -rf "$work/limits" && mkdir -p "$work/limits"
# Address-space limits from where the program cannot start (the loader's own 127) to
# where it plays: each run ends, or says it is out of memory; nothing partial is left.
if command -v prlimit >/dev/null; then
    for kb in $(seq 26000 500 32000) 40000; do
        rm -f "$work/limits"/*
        prlimit --as=$((kb * 1000)) "$nocturn" --headless --seed 1 --key-at 2 --trace "$work/limits/t.txt" \
            --screenshot "1:$work/limits/s.png" >/dev/null 2>"$work/stderr"
        got=$?
        case $got in
            0) [ -s "$work/limits/t.txt" ] && [ -s "$work/limits/s.png" ] || fail "address space $kb kB: exit 0 without the outputs" ;;
            1) [ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "address space $kb kB: not one line: $(cat "$work/stderr")" ;;
            127) grep -q "error while loading shared libraries" "$work/stderr" || fail "address space $kb kB: exit 127: $(cat "$work/stderr")" ;;
            *) fail "address space $kb kB: exit $got: $(head -3 "$work/stderr")" ;;
        esac
        [ -z "$(find "$work/limits" -name '*.partial-*')" ] || fail "address space $kb kB: partial files left"
    done
    # At 28 MB the trace's hashing ring cannot be had: the trace is hashed in place.
    prlimit --as=28000000 "$nocturn" --headless --seed 3 --key-at 2 --trace "$work/limits/t.txt" >/dev/null 2>"$work/stderr" ||
        fail "address space 28 MB: $(cat "$work/stderr")"
    cmp -s "$work/limits/t.txt" "$plain" || fail "address space 28 MB: the trace differs"
fi

# ffmpeg's own reason stays in the line when /tmp cannot be written.
tells=$(programs tells ffmpeg 'echo "Unknown encoder: a reason of its own" >&2; exit 1')
if unshare -rm true 2>/dev/null; then
    unshare -rm bash -c "mount --bind /tmp /tmp && mount -o remount,bind,ro /tmp && mount --bind '$work' '$work' &&
        mount -o remount,bind,rw '$work' && PATH='$tells':\$PATH '$timeout' 60 '$nocturn' --seed 1 --key-at 1 \
        --record '$work/ro.mkv'" >/dev/null 2>"$work/stderr"
    got=$?
    [ $got -eq 1 ] || fail "ffmpeg's reason with /tmp read-only: exit $got: $(cat "$work/stderr")"
    grep -qF "(ffmpeg: Unknown encoder: a reason of its own)" "$work/stderr" ||
        fail "ffmpeg's reason with /tmp read-only was lost: $(cat "$work/stderr")"
else
    echo "note: no user namespaces here, the read-only /tmp case is left out"
fi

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
read -r first last <<<"${NOCTURN_TEST_DISPLAYS:-240 260}"
for unserved in $(seq "$first" "$last"); do
    [ -e "/tmp/.X11-unix/X$unserved" ] || [ -e "/tmp/.X$unserved-lock" ] || break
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

# ---- A key's action that fails: said on screen and on stderr, the show goes on -------------
# F4 in a current folder the program cannot search, or cannot write. The program runs
# as nobody where this script runs as root (root searches and writes every folder).
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
    start_xvfb 240 260 || exit 1
    as_user=()
    [ "$(id -u)" -eq 0 ] && as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    # name | the folder's mode (its owner is not the user the program runs as when root)
    folders=(
      "a folder that cannot be searched|766"
      "a folder that cannot be written|555"
    )
    for entry in "${folders[@]}"; do
        IFS='|' read -r name mode <<<"$entry"
        folder=$work/folder-$mode
        mkdir -p "$folder"
        [ "$(id -u)" -ne 0 ] && [ "$mode" = 766 ] && mode=666
        chmod "$mode" "$folder"
        (cd "$folder" && exec env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "${as_user[@]}" \
            "$nocturn" --seed 5) >"$work/stdout" 2>"$work/stderr" &
        pid=$!
        window=$("$timeout" 20 xdotool search --sync --pid $pid 2>/dev/null | head -1)
        if [ -z "$window" ]; then
            fail "F4 in $name: no window: $(cat "$work/stderr")"
        else
            sleep 1
            xdotool key --window "$window" F4
            sleep 1
            kill -0 $pid 2>/dev/null || fail "F4 in $name: the program ended: $(cat "$work/stderr")"
            xdotool key --window "$window" x
            # The window keeps the credits up after the farewell; another key closes it
            # (only its press goes to the window, which is gone at the release).
            for _ in $(seq 100); do grep -q "Have a nice day" "$work/stdout" && break; sleep 0.1; done
            xdotool keydown --window "$window" q 2>/dev/null
            sleep 0.3
            xdotool keyup q 2>/dev/null
        fi
        for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
        kill -KILL $pid 2>/dev/null
        wait $pid
        got=$?
        [ $got -eq 0 ] || fail "F4 in $name: exit $got: $(cat "$work/stderr")"
        [ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "F4 in $name: not one line: $(cat "$work/stderr")"
        grep -q "Permission denied" "$work/stderr" || fail "F4 in $name: $(cat "$work/stderr")"
        grep -q "Have a nice day" "$work/stdout" || fail "F4 in $name: the show did not go on to its farewell"
        chmod 755 "$folder"
        [ -z "$(ls -A "$folder")" ] || fail "F4 in $name: files left: $(ls -A "$folder")"
    done
    # The window under address-space limits (Mesa's software GL crashed creating its
    # context under them, or Xlib printed its own error and ended the program): each
    # run plays to its end, or says in one line why it cannot.
    if command -v prlimit >/dev/null; then
        for kb in 40000 300000 600000 1500000; do
            prlimit --as=$((kb * 1000)) env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$timeout" 60 "$nocturn" --seed 1 \
                --key-at 2 >"$work/stdout" 2>"$work/stderr"
            got=$?
            case $got in
                0) grep -q "Have a nice day" "$work/stdout" || fail "window, address space $kb kB: no farewell" ;;
                1) [ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "window, address space $kb kB: not one line: $(cat "$work/stderr")" ;;
                *) fail "window, address space $kb kB: exit $got: $(head -3 "$work/stderr")" ;;
            esac
        done
    fi
    stop_xvfb
fi

finish "faults"
