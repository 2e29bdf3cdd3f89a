#!/usr/bin/env bash
# show_boundary.sh: the show's code (show/ display/ effects/ report/) sees the machine
# through platform/ alone (machine.h, services.h and the runtime's helpers). It includes
# its own headers, platform/'s and a few headers of the C++ language library, never an
# OS, SDL or other platform header, and no header of the emulated PC, the timeline, the
# captures or the backends. Either of these in a
# show file fails here, naming the file and the line.
#   bash tests/show_boundary.sh path/to/nocturn source-dir
# shellcheck source=tests/harness.bash
source "$(dirname "$0")/harness.bash"
cd "$2" || exit 1
allowed_system='^(array|cmath|cstdint|cstddef|cstring|climits|cstdarg)$'
allowed_own='^(show|display|effects|report|platform)/[a-z_]+\.h$'
while IFS=: read -r file line text; do
    header=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]+)[>"].*/\1/' <<<"$text")
    case $text in
    *'<'*) [[ $header =~ $allowed_system ]] && continue ;;
    *) [[ $header =~ $allowed_own ]] && continue ;;
    esac
    fail "$file:$line includes $header"
done < <(grep -rn --include='*.cpp' --include='*.h' --include='*.in' -E '^[[:space:]]*#[[:space:]]*include' show display effects report)
finish "show boundary" "(the show includes only its own headers, platform/'s and the language's)"
