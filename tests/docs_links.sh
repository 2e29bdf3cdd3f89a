#!/usr/bin/env bash
# docs_links.sh: every relative link in the project's Markdown files leads somewhere.
# A link to a file must name one that exists (relative to the page it is on), and a
# link to a heading (page.md#name, or #name on the same page) must name a heading of
# that page, spelt as GitHub makes its anchors: lower case, spaces as hyphens, other
# punctuation dropped. Web addresses are not followed.
#   bash tests/docs_links.sh path/to/nocturn source-dir     (the program is not used)
# shellcheck source=tests/harness.bash
source "$(dirname "$0")/harness.bash"
source_dir=$2
cd "$source_dir" || exit 1

# The anchors of a page, one a line (headings inside fenced code are not headings).
anchors() {
    awk '/^```/ { fenced = !fenced; next }
         !fenced && /^#+ / {
             sub(/^#+ +/, ""); s = tolower($0)
             gsub(/[^a-z0-9 _-]/, "", s); gsub(/ /, "-", s); print s
         }' "$1"
}

# The links of a page, one a line as "LINE TARGET", outside fenced and inline code.
links() {
    awk '/^```/ { fenced = !fenced; next }
         fenced || /^    / { next }
         { line = $0; gsub(/`[^`]*`/, "", line)
           while (match(line, /\]\([^) ]+\)/)) {
               print NR, substr(line, RSTART + 2, RLENGTH - 3)
               line = substr(line, RSTART + RLENGTH)
           } }' "$1"
}

pages=$(find . -mindepth 1 \( -name 'build*' -o -name node_modules -o -name '.*' \) -prune -o -name '*.md' -print | sort)
for page in $pages; do
    while read -r line target; do
        case $target in http://* | https://* | mailto:*) continue ;; esac
        file=${target%%#*}
        anchor=${target#"$file"}
        anchor=${anchor#\#}
        if [ -z "$file" ]; then
            resolved=$page
        else
            resolved=$(dirname "$page")/$file
        fi
        if [ ! -e "$resolved" ]; then
            fail "$page:$line: $target: no file $file"
            continue
        fi
        if [ -n "$anchor" ]; then
            if [ -d "$resolved" ] || ! anchors "$resolved" | grep -qxF -- "$anchor"; then
                fail "$page:$line: $target: no heading #$anchor in ${file:-$page}"
            fi
        fi
    done < <(links "$page")
done

finish "docs links" "($(echo "$pages" | wc -w) pages)"
