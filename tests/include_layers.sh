#!/usr/bin/env bash
# include_layers.sh: every include between folders runs down the tree (HACKING.md, "The
# include rule"): a folder includes only folders of a lower level, so no include runs up
# and none runs round. A file that includes a header of its own level or above fails
# here, naming the file, the line and the header. dos/ is NOCTURN.COM's machine,
# which starts the show: it sits beside the emulated PC's timeline, above the show.
#   bash tests/include_layers.sh path/to/nocturn source-dir
# shellcheck source=tests/harness.bash
source "$(dirname "$0")/harness.bash"
cd "$2" || exit 1
# The levels, from the bottom of the tree.
declare -A level=(
    [platform]=0
    [display]=1 [report]=1 [pc]=1
    [effects]=2
    [show]=3
    [timeline]=4 [dos]=4
    [capture]=5
    [player]=6
    [host]=7
    [desktop]=8 [web]=8 [tools]=8
)
while IFS=: read -r file line text; do
    header=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<<"$text")
    from=${file%%/*}
    to=${header%%/*}
    [[ $header == */* && -n ${level[$to]+set} ]] || continue
    [ "$from" = "$to" ] && continue
    if [ "${level[$to]}" -ge "${level[$from]}" ]; then
        fail "$file:$line ($from/, level ${level[$from]}) includes $header (level ${level[$to]})"
    fi
done < <(grep -rn --include='*.cpp' --include='*.h' --include='*.in' --include='*.S' -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' \
    "${!level[@]}")
finish "include layers" "(every include between folders runs down the tree)"
