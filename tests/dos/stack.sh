#!/usr/bin/env bash
# stack.sh: the DOS build's stack bound (tools/dos-stack.awk) on small call graphs in
# GCC's -fcallgraph-info form: the deepest chain with a return address a call, a call
# through a pointer taken as the deepest function no call names, a recursion refused,
# a way back through a pointer cut, not counted twice.
#   bash tests/dos/stack.sh source-dir
set -u
source=$1
# shellcheck source=tests/harness.bash
source "$(dirname "$0")/../harness.bash"
make_work
# shellcheck disable=SC2317 # called through the fixtures below
node() { printf 'node: { title: "%s" label: "void %s()\\nf.cpp:1:1\\n%s bytes (static)" }\n' "$1" "$1" "$2"; }
# shellcheck disable=SC2317 # called through the fixtures below
edge() { printf 'edge: { sourcename: "%s" targetname: "%s" label: "f.cpp:2:2" }\n' "$1" "$2"; }

# name | the graph (node NAME BYTES, edge FROM TO; ";" between) | expected output ("error": refused)
cases=(
  "a chain and a shallower branch|node main 10; node deep 100; node deeper 1000; node wide 500; edge main deep; edge deep deeper; edge main wide|1122 main > deep > deeper"
  "a call through a pointer reaches the deepest uncalled function|node main 10; node scene 300; node other 20; node helper 5; edge main __indirect_call; edge other helper|318 main > (a call through a pointer) > scene"
  "a recursion is refused|node main 10; node a 20; node b 30; edge main a; edge a b; edge b a|error"
  "a pointer's way back into a call in progress adds nothing|node main 10; node format 40; node scene 200; node print 8; edge main __indirect_call; edge scene print; edge print format; edge format __indirect_call|274 main > (a call through a pointer) > scene > print > format"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r name graph expected <<<"$entry"
    : >"$work/graph.ci"
    IFS=';' read -ra parts <<<"$graph"
    for part in "${parts[@]}"; do
        # shellcheck disable=SC2086
        $part >>"$work/graph.ci"
    done
    got=$(awk -v entry=main -f "$source/tools/dos-stack.awk" "$work/graph.ci" 2>"$work/stderr")
    code=$?
    if [ "$expected" = error ]; then
        [ $code -ne 0 ] && grep -q "recursion" "$work/stderr" || fail "$name: accepted: $got"
    else
        [ $code -eq 0 ] && [ "$got" = "$expected" ] || fail "$name: got '$got' (exit $code), expected '$expected'"
    fi
done
finish "DOS stack bound"
