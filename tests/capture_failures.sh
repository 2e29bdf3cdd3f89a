#!/usr/bin/env bash
# capture_failures.sh: --record and --screenshot when things go wrong. Each case must
# end with one message on stderr and a nonzero exit, and leave no file at the
# requested path nor any partial file beside it. The encoders that fail are small
# wrappers around Debian's ffmpeg, put first on PATH.
#   bash tests/capture_failures.sh path/to/nocturn source-dir
# shellcheck source=tests/harness.bash
source "$(dirname "$0")/harness.bash"
nocturn=$1
make_work

need timeout ffmpeg ffprobe
timeout=$(command -v timeout) ffmpeg=$(command -v ffmpeg) ffprobe=$(command -v ffprobe)

# An encoder on PATH: the named script as ffmpeg, beside the real ffprobe.
encoder() {
    local dir=$work/bin-$1
    mkdir -p "$dir"
    printf '#!/usr/bin/env bash\n%s\n' "$2" >"$dir/ffmpeg"
    chmod +x "$dir/ffmpeg"
    ln -sf "$ffprobe" "$dir/ffprobe"
    echo "$dir"
}
# Dies by SIGKILL after reading about five frames.
killed=$(encoder killed 'head -c 4000000 >/dev/null; kill -KILL $$')
# Writes the file, then cuts it to half and claims success, as ffmpeg may on a full disk.
# (ffmpeg writes the file it is handed as its standard output, /dev/fd/1: the fake
# keeps it as its 3, which a command substitution does not change.)
short=$(encoder short "exec 3>&1; \"$ffmpeg\" \"\$@\" || exit; truncate -s \$((\$(stat -L -c %s /dev/fd/3) / 2)) /dev/fd/3")
# Refuses at once, as with an encoder missing from its build.
refuses=$(encoder refuses 'echo "Unknown encoder" >&2; exit 1')
mkdir -p "$work/empty-bin" "$work/out"
touch "$work/a-file"
ln -s /dev/full "$work/out/full.mkv"

# name | PATH | nocturn's arguments | expected exit | text the message holds | output path
cases=(
  "no ffmpeg|$work/empty-bin|--record $work/out/show.mkv|2|ffmpeg is not on PATH|$work/out/show.mkv"
  "no such directory|$PATH|--record $work/missing/show.mkv|2|No such file or directory|$work/missing/show.mkv"
  "a file as directory|$PATH|--record $work/a-file/show.mp4|2|Not a directory|$work/a-file/show.mp4"
  "full disk|$PATH|--seed 1 --key-at 1 --record $work/out/full.mkv|1|No space left on device|"
  "encoder killed|$killed:$PATH|--seed 1 --key-at 1 --record $work/out/show.mkv|1|killed by signal 9|$work/out/show.mkv"
  "encoder refuses|$refuses:$PATH|--seed 1 --key-at 1 --record $work/out/show.mp4|1|Unknown encoder|$work/out/show.mp4"
  "short file, exit 0|$short:$PATH|--seed 1 --key-at 1 --record $work/out/show.mkv|1|is the disk full?|$work/out/show.mkv"
  "screenshot directory missing|$PATH|--headless --screenshot 1:$work/missing/shot.png|2|No such file or directory|$work/missing/shot.png"
  "screenshot after the end|$PATH|--headless --seed 1 --key-at 1 --screenshot 999:$work/out/late.png|1|the run ended at|$work/out/late.png"
)
if [ "$(id -u)" -ne 0 ]; then
    mkdir "$work/read-only" && chmod 555 "$work/read-only"
    cases+=("read-only directory|$PATH|--record $work/read-only/show.mkv|2|Permission denied|$work/read-only/show.mkv")
fi

for entry in "${cases[@]}"; do
    IFS='|' read -r name path arguments code text output <<<"$entry"
    # shellcheck disable=SC2086
    PATH=$path "$timeout" 120 "$nocturn" $arguments >"$work/stdout" 2>"$work/stderr"
    got=$?
    [ $got -eq "$code" ] || fail "$name: exit $got, expected $code: $(cat "$work/stderr")"
    [ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "$name: expected one line on stderr, got: $(cat "$work/stderr")"
    grep -qF -- "$text" "$work/stderr" || fail "$name: the message does not say '$text': $(cat "$work/stderr")"
    [ -z "$output" ] || [ ! -e "$output" ] || fail "$name: $output was left behind"
    leftovers=$(find "$work" -name '*.partial-*')
    [ -z "$leftovers" ] || fail "$name: partial files left: $leftovers"
    if [ "$code" -eq 2 ] && [ -s "$work/stdout" ]; then fail "$name: the show ran before the refusal"; fi
done
[ "$(readlink "$work/out/full.mkv")" = /dev/full ] || fail "full disk: the link to /dev/full was replaced"

# SIGTERM while recording: exit 143, no video, no partial file, no encoder left running.
"$nocturn" --seed 1 --record "$work/out/term.mkv" 2>"$work/stderr" &
pid=$!
for _ in $(seq 100); do [ -n "$(find "$work/out" -name 'term.mkv.partial-*' -size +1k)" ] && break; sleep 0.05; done
kill -TERM $pid
wait $pid
got=$?
[ $got -eq 143 ] || fail "SIGTERM: exit $got, expected 143: $(cat "$work/stderr")"
[ ! -e "$work/out/term.mkv" ] || fail "SIGTERM: the video was written"
[ -z "$(find "$work" -name '*.partial-*')" ] || fail "SIGTERM: partial file left"
pgrep -P $pid >/dev/null 2>&1 && fail "SIGTERM: ffmpeg still runs"

finish "capture failures"
