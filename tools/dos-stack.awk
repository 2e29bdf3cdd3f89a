# dos-stack.awk: the deepest stack NOCTURN.COM's calls can need, from GCC's call graphs
# (-fcallgraph-info=su, one .ci file an object): each function's frame from its node,
# the calls from its edges. A call's return address (4 bytes, calll) is added to every
# frame. An indirect call (through a pointer) is taken to need as much as the deepest
# of the functions that no call names (those are what pointers reach: the scenes of
# the show's table, the callbacks of formatText); a recursion ends the build, for its
# depth is not known.
#   awk -v entry=dosMain -f dos-stack.awk objects/*.ci
# Prints "BYTES CHAIN", the chain as "f > g > h".
function deepest(name,    i, n, best, depth, chain, target, cutsBefore, result) {
    if (name in need) return need[name]
    if (name in active) {
        # Back into a call in progress through a pointer: the over-estimate of what a
        # pointer reaches, not a recursion of the program; that way adds nothing.
        if (indirectLevel > 0) { ++cuts; return 0 }
        print "dos-stack: a recursion through " name > "/dev/stderr"
        failed = 1
        exit 1
    }
    cutsBefore = cuts
    active[name] = 1
    best = 0
    chain = ""
    n = calls[name]
    for (i = 1; i <= n; ++i) {
        target = callee[name, i]
        if (target == "__indirect_call") {
            depth = indirectNeed()
            if (depth > best) { best = depth; chain = "(a call through a pointer) > " indirectChain }
            continue
        }
        depth = deepest(target)
        if (depth > best) { best = depth; chain = path[target] }
    }
    delete active[name]
    result = frame[name] + 4 + best
    path[name] = label[name] (chain == "" ? "" : " > " chain)
    # A result with a way cut short holds for this call's context only.
    if (cuts == cutsBefore) need[name] = result
    return result
}
function indirectNeed(    f, depth, best) {
    best = 0
    ++indirectLevel
    for (f in frame) {
        if ((f in called) || f == entry) continue
        depth = deepest(f)
        if (depth > best) { best = depth; indirectChain = path[f] }
    }
    --indirectLevel
    return best
}
/^node:/ {
    title = $0; sub(/.*title: "/, "", title); sub(/".*/, "", title)
    text = $0; sub(/.*label: "/, "", text)
    name = text; sub(/\\n.*/, "", name); sub(/\(.*/, "", name); sub(/.* /, "", name)
    if (match(text, /\\n[0-9]+ bytes/)) {
        bytes = substr(text, RSTART + 2, RLENGTH - 2); sub(/ bytes/, "", bytes)
        frame[title] = bytes + 0
        label[title] = name
    } else if (!(title in label)) {
        label[title] = name
    }
}
/^edge:/ {
    from = $0; sub(/.*sourcename: "/, "", from); sub(/".*/, "", from)
    to = $0; sub(/.*targetname: "/, "", to); sub(/".*/, "", to)
    if (!((from, to) in seen)) {
        seen[from, to] = 1
        callee[from, ++calls[from]] = to
        called[to] = 1
    }
}
END {
    if (failed) exit 1
    if (!(entry in frame)) { print "dos-stack: no " entry " in the call graphs" > "/dev/stderr"; exit 1 }
    print deepest(entry), path[entry]
}
