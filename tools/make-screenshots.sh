#!/usr/bin/env bash
# make-screenshots.sh: the README's pictures of the show. Plays the show headless with
# a fixed seed, takes one --screenshot per scene with the program itself, and tiles
# them, each at 4:3, into one strip image with ffmpeg.
#   bash tools/make-screenshots.sh [build-dir]     (default: build)
# Writes docs/screenshots/NN-scene.png (as the program writes them: 320x200 indexed,
# or 640x400 for the text screen) and docs/screenshots/strip.png.
#
# A scene's picture is chosen by the number of the present that shows it, found in a
# trace of the same run, so the pictures stay on their scenes whatever the timing;
# the text screens are chosen by their moment on the clock ("end": the farewell).
set -eu
source=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$source/build}
out=$source/docs/screenshots
seed=1
columns=4
cmake --build "$build" --target nocturn >/dev/null
nocturn=$build/nocturn
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name          which picture: p:N the present numbered N (from 0), s:T the moment T s, end
scenes="
01-start-up     s:1.0
02-logo         p:0
03-twist        p:100
04-fire         p:240
05-presents     p:330
06-title        p:430
07-scroller     p:700
08-wander       p:1500
09-fall         p:1720
10-plasma       p:2100
11-rotation     p:2550
12-double       p:2950
13-greetings    p:3300
14-end          p:4015
15-end-twist    p:4130
16-farewell     end
"

"$nocturn" --headless --seed $seed --trace "$work/trace" >/dev/null
presents=$(($(wc -l <"$work/trace") - 1))
# The clock in seconds, from a trace line's microseconds.
seconds() { awk -v us="$1" 'BEGIN { printf "%.6f", us / 1e6 }'; }
# Present N shows until present N + 1 is copied: take the moment just before that.
momentOfPresent() {
    local n=$1 next
    next=$(awk -v n=$((n + 1)) '$1 == n { print $2; exit }' "$work/trace")
    if [ -n "$next" ]; then seconds $((next - 1)); else seconds $(($(awk -v n="$n" '$1 == n { print $2 }' "$work/trace") + 20000)); fi
}

arguments=()
names=()
while read -r name which; do
    [ -n "$name" ] || continue
    case $which in
        s:*) moment=${which#s:} ;;
        end) moment=$(seconds $(($(awk -v n=$((presents - 1)) '$1 == n { print $2 }' "$work/trace") + 999000))) ;;
        p:*)
            n=${which#p:}
            if [ "$n" -ge "$presents" ]; then
                echo "skipping $name: the show presents $presents frames, not $((n + 1))" >&2
                continue
            fi
            moment=$(momentOfPresent "$n") ;;
    esac
    arguments+=(--screenshot "$moment:$work/$name.png")
    names+=("$name")
done <<<"$scenes"
"$nocturn" --headless --seed $seed "${arguments[@]}" >/dev/null

mkdir -p "$out"
rm -f "$out"/[0-9][0-9]-*.png
inputs=()
filters=""
for i in "${!names[@]}"; do
    cp "$work/${names[$i]}.png" "$out/${names[$i]}.png"
    inputs+=(-i "$out/${names[$i]}.png")
    filters+="[$i:v]scale=320:240:flags=area,format=rgb24[t$i];"
done
count=${#names[@]}
rows=$(((count + columns - 1) / columns))
for ((i = 0; i < count; i++)); do filters+="[t$i]"; done
filters+="concat=n=$count:v=1:a=0,tile=${columns}x${rows}:padding=4:margin=4:color=black"
ffmpeg -v error "${inputs[@]}" -filter_complex "$filters" -frames:v 1 -update 1 -y "$out/strip.png"
echo "wrote $count screenshots and $out/strip.png"
