#!/usr/bin/env bash
# faults_files.sh: the output files against what a shared machine and a hostile
# environment do to them: another user's link at the temporary name or at the target,
# a size limit (ulimit -f), names as long as the file system takes and one longer, a
# flush or a close that fails, a folder removed during a recording, an encoder that
# floods its error output. Each ends with the expected exit, one line on stderr where
# it fails, and never a partial file nor a file not asked for.
#   bash tests/faults_files.sh path/to/nocturn source-dir
# shellcheck source=tests/harness.bash
source "$(dirname "$0")/harness.bash"
nocturn=$(realpath "$1")
make_work
at_exit 'jobs -p | xargs -r kill -KILL 2>/dev/null'
need timeout ffmpeg ffprobe /usr/bin/time
timeout=$(command -v timeout)
leftovers() { find "$work" -name '*.partial*'; }
# one_line NAME: stderr holds exactly one line, which says TEXT.
one_line() {
    [ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "$1: expected one line on stderr, got: $(head -c 600 "$work/stderr")"
    grep -qF -- "$2" "$work/stderr" || fail "$1: the message does not say '$2': $(head -c 600 "$work/stderr")"
}
# The three outputs, as options whose file is OUT plus the output's extension.
declare -A outputs=(
  [trace]="--headless --seed 3 --key-at 30 --trace OUT.txt"
  [screenshot]="--headless --seed 3 --key-at 30 --screenshot 10:OUT.png"
  [video]="--seed 3 --key-at 2 --record OUT.mkv"
)
extension() { case $1 in trace) echo txt ;; screenshot) echo png ;; video) echo mkv ;; esac; }

# ---- Another user's link at the name a run would write -----------------------------------
# The folder is shared (sticky, writable by all, as /tmp); "another user" is uid 65534
# owning the links. The victim is a private file of ours elsewhere. The temporary name
# an earlier version used was TARGET.partial-PID: a shell that execs the program knows
# its pid and aims a link there (and at the video's .chapters file).
mkdir -p "$work/shared" "$work/home" && chmod 1777 "$work/shared"
for kind in trace screenshot video; do
    ext=$(extension "$kind")
    out=$work/shared/$kind
    echo "the victim's own notes" >"$work/home/notes.txt"
    rm -f "$work/shared"/*
    arguments=${outputs[$kind]//OUT/$out}
    # shellcheck disable=SC2086  # the options, one word each
    "$timeout" -s KILL 120 bash -c 'for name in "$1.partial-$$" "$1.partial-$$.chapters"; do
            ln -s "$2" "$name" && chown -h 65534:65534 "$name" 2>/dev/null; done
        shift 2; exec "$@"' - "$out.$ext" "$work/home/notes.txt" "$nocturn" $arguments >/dev/null 2>"$work/stderr"
    got=$?
    [ $got -eq 0 ] || fail "a link at the temporary name ($kind): exit $got: $(cat "$work/stderr")"
    [ "$(cat "$work/home/notes.txt")" = "the victim's own notes" ] ||
        fail "a link at the temporary name ($kind): the victim's file was overwritten"
    [ -s "$out.$ext" ] && [ ! -L "$out.$ext" ] || fail "a link at the temporary name ($kind): $out.$ext not written"
    find "$work/shared" -name '*.partial*' ! -type l | grep -q . && fail "a link at the temporary name ($kind): partial files left"
done
# A link at the target: followed when it is ours (or root's), refused when another
# user made it in a folder anyone may write; where it leads stays as it was.
touch "$work/probe"
if chown 65534:65534 "$work/probe" 2>/dev/null; then
    # name | the link's owner | exit | what must hold after
    links=(
      "our own link in a shared folder|$(id -u)|0|! cmp -s $work/home/notes.txt $work/notes-before"
      "another user's link in a shared folder|65534|2|cmp -s $work/home/notes.txt $work/notes-before"
    )
    echo "the victim's own notes" >"$work/notes-before"
    for entry in "${links[@]}"; do
        IFS='|' read -r name owner code check <<<"$entry"
        for kind in trace screenshot video; do
            ext=$(extension "$kind")
            echo "the victim's own notes" >"$work/home/notes.txt"
            rm -f "$work/shared"/*
            ln -s "$work/home/notes.txt" "$work/shared/out.$ext" && chown -h "$owner" "$work/shared/out.$ext"
            # shellcheck disable=SC2086
            "$timeout" -s KILL 120 "$nocturn" ${outputs[$kind]//OUT/$work/shared/out} >"$work/stdout" 2>"$work/stderr"
            got=$?
            [ $got -eq "$code" ] || fail "$name ($kind): exit $got, expected $code: $(cat "$work/stderr")"
            eval "$check" || fail "$name ($kind): where the link leads is not as it should be"
            if [ "$code" -ne 0 ]; then
                one_line "$name ($kind)" "is a link another user (user 65534) made"
                [ -s "$work/stdout" ] && fail "$name ($kind): the show ran before the refusal"
            fi
            [ -z "$(leftovers)" ] || fail "$name ($kind): partial files left: $(leftovers)"
        done
    done
else
    echo "note: cannot give a link to another user here, the links of other users are left out"
fi
# A hard link to a private file of ours, made in the shared folder (by anyone): the
# name is replaced there, the file it shares is not filled with the trace.
echo "the victim's own notes" >"$work/home/notes.txt"
rm -f "$work/shared"/*
if ln "$work/home/notes.txt" "$work/shared/out.txt" 2>/dev/null; then
    # shellcheck disable=SC2086  # the options, one word each
    "$timeout" -s KILL 120 "$nocturn" ${outputs[trace]//OUT/$work/shared/out} >/dev/null 2>"$work/stderr" ||
        fail "a hard link in a shared folder: $(cat "$work/stderr")"
    [ "$(cat "$work/home/notes.txt")" = "the victim's own notes" ] || fail "a hard link in a shared folder: the file it shares was filled"
    [ "$(stat -c %h "$work/shared/out.txt")" -eq 1 ] && [ -s "$work/shared/out.txt" ] ||
        fail "a hard link in a shared folder: the name was not replaced by the trace"
fi

# ---- A size limit (ulimit -f): the write fails, said in one line, nothing is left -----------
# kind | the limit in blocks of 1024 bytes
limits=("trace|20" "screenshot|2" "video|20")
mkdir -p "$work/limited"
for entry in "${limits[@]}"; do
    IFS='|' read -r kind blocks <<<"$entry"
    rm -f "$work/limited"/*
    # shellcheck disable=SC2086
    (ulimit -f "$blocks" && exec "$timeout" -s KILL 120 "$nocturn" ${outputs[$kind]//OUT/$work/limited/out}) \
        >/dev/null 2>"$work/stderr"
    got=$?
    [ $got -eq 1 ] || fail "ulimit -f $blocks ($kind): exit $got, expected 1: $(cat "$work/stderr")"
    one_line "ulimit -f $blocks ($kind)" "File too large"
    [ -z "$(ls -A "$work/limited")" ] || fail "ulimit -f $blocks ($kind): files left: $(ls -A "$work/limited")"
done

# ---- Long names: every length the file system takes works, a longer one is refused first ----
longest=$(getconf NAME_MAX "$work")
mkdir -p "$work/long"
for kind in trace screenshot video; do
    ext=$(extension "$kind")
    for length in 200 $((longest - 21)) $((longest - 13)) "$longest" $((longest + 1)); do
        rm -f "$work/long"/*
        stem=$(printf 'n%.0s' $(seq $((length - ${#ext} - 1))))
        # shellcheck disable=SC2086
        "$timeout" -s KILL 120 "$nocturn" ${outputs[$kind]//OUT/$work/long/$stem} >"$work/stdout" 2>"$work/stderr"
        got=$?
        if [ "$length" -le "$longest" ]; then
            [ $got -eq 0 ] || fail "a $kind name of $length bytes: exit $got: $(cat "$work/stderr")"
            [ -s "$work/long/$stem.$ext" ] || fail "a $kind name of $length bytes: not written"
        else
            [ $got -eq 2 ] || fail "a $kind name of $length bytes: exit $got, expected 2: $(cat "$work/stderr")"
            one_line "a $kind name of $length bytes" "File name too long"
            [ -s "$work/stdout" ] && fail "a $kind name of $length bytes: the show ran before the refusal"
        fi
        [ -z "$(leftovers)" ] || fail "a $kind name of $length bytes: partial files left: $(leftovers)"
    done
done

# ---- A flush or a close that fails: the file is not kept, the run fails in one line ---------
preload=$(dirname "$nocturn")/libnocturn_fail_calls.so
if [ -f "$preload" ]; then
    mkdir -p "$work/sync"
    # the failing call | its errno's words
    for call in "FSYNC|Input/output error" "CLOSE|No space left on device"; do
        IFS='|' read -r variable text <<<"$call"
        for kind in trace screenshot video; do
            rm -f "$work/sync"/*
            # shellcheck disable=SC2086
            env LD_PRELOAD="$preload" NOCTURN_FAIL_$variable="$work/sync/out" "$timeout" -s KILL 120 "$nocturn" \
                ${outputs[$kind]//OUT/$work/sync/out} >/dev/null 2>"$work/stderr"
            got=$?
            [ $got -eq 1 ] || fail "${variable,,} fails ($kind): exit $got, expected 1: $(cat "$work/stderr")"
            one_line "${variable,,} fails ($kind)" "$text"
            [ -z "$(ls -A "$work/sync")" ] || fail "${variable,,} fails ($kind): files left: $(ls -A "$work/sync")"
        done
    done
    # Two screenshots of one moment are flushed together, and each is still checked.
    rm -f "$work/sync"/*
    env LD_PRELOAD="$preload" NOCTURN_FAIL_FSYNC="$work/sync/b" "$timeout" -s KILL 120 "$nocturn" --headless --seed 3 \
        --key-at 30 --screenshot "10:$work/sync/a.png" --screenshot "10:$work/sync/b.png" >/dev/null 2>"$work/stderr"
    got=$?
    [ $got -eq 1 ] || fail "one of two screenshots fails its fsync: exit $got: $(cat "$work/stderr")"
    one_line "one of two screenshots fails its fsync" "b.png: Input/output error"
    [ -s "$work/sync/a.png" ] && [ ! -e "$work/sync/b.png" ] || fail "one of two screenshots fails its fsync: $(ls "$work/sync")"
else
    fail "$preload is not built"
fi

# ---- The folder removed during a recording -------------------------------------------------
mkdir -p "$work/gone"
"$timeout" -s KILL 120 "$nocturn" --seed 3 --key-at 10 --record "$work/gone/v.mkv" >/dev/null 2>"$work/stderr" &
pid=$!
for _ in $(seq 200); do [ -n "$(find "$work/gone" -name '*.partial*' -size +1k)" ] && break; sleep 0.05; done
rm -rf "$work/gone"
wait $pid
got=$?
[ $got -eq 1 ] || fail "folder removed during a recording: exit $got: $(cat "$work/stderr")"
one_line "folder removed during a recording" "its folder $work/gone was removed during the run"

# ---- An encoder that floods its error output ---------------------------------------------
# A fake ffmpeg (the real ffprobe beside it) that writes a great deal to its standard
# error and fails: our memory stays bounded, the line quoted is bounded, and its
# escape codes reach the terminal escaped.
fake=$work/bin
mkdir -p "$fake" && ln -s "$(command -v ffprobe)" "$fake/ffprobe"
# name ^ what the fake writes to its standard error ^ text the line must hold
floods=(
  "300 MB of lines ^ yes 'a line of ffmpeg text' | head -c 300000000; echo; echo 'Error: the last line' ^ (ffmpeg: Error: the last line)"
  "one line of 300 MB ^ head -c 300000000 /dev/zero | tr '\0' x ^ ffmpeg failed with exit status 1 (ffmpeg: ...xxx"
  "escape codes ^ printf '\033[31mred\033]0;title\007\n' ^ (ffmpeg: \x1b[31mred\x1b]0;title\x07)"
)
for entry in "${floods[@]}"; do
    name=${entry%% ^ *}; rest=${entry#* ^ }; writes=${rest%% ^ *}; text=${rest#* ^ }
    printf '#!/usr/bin/env bash\ncat >/dev/null\n{ %s; } >&2\nexit 1\n' "$writes" >"$fake/ffmpeg"
    chmod +x "$fake/ffmpeg"
    PATH=$fake:$PATH /usr/bin/time -f %M -o "$work/peak" "$timeout" -s KILL 120 "$nocturn" --seed 3 --key-at 2 \
        --record "$work/flood.mkv" >/dev/null 2>"$work/stderr"
    got=$?
    [ $got -eq 1 ] || fail "ffmpeg writes $name: exit $got: $(head -c 600 "$work/stderr")"
    one_line "ffmpeg writes $name" "$text"
    [ "$(wc -c <"$work/stderr")" -le 600 ] || fail "ffmpeg writes $name: a line of $(wc -c <"$work/stderr") bytes"
    LC_ALL=C grep -q $'[\x01-\x09\x0b-\x1f\x7f]' "$work/stderr" && fail "ffmpeg writes $name: control characters reach the terminal"
    # The peak of the program (and the fake's own small tools) in kB: far below what was written.
    peak=$(tail -1 "$work/peak")
    [ "$peak" -lt 150000 ] || fail "ffmpeg writes $name: peak memory $peak kB"
    [ -z "$(leftovers)" ] || fail "ffmpeg writes $name: partial files left: $(leftovers)"
done

finish "faults files"
