#!/usr/bin/env bash
# prefixes.sh: the operand-size (66h) and address-size (67h) prefixes in the hot loops
# of NOCTURN.COM. In a 16-bit code segment every 32-bit operation carries 66h and every
# 32-bit address 67h; a 486 or Pentium spends a cycle on each, which the instruction
# count of Bochs's clock leaves out. For each kernel, its innermost loops (a backward
# jump and what it jumps over): instructions, and prefixes of each kind, a pass.
#   bash bench/dos/prefixes.sh [BUILD-DIR]   (default build-dos, after tools/build-dos.sh)
set -euo pipefail
build=${1:-build-dos}
elf=$build/nocturn.elf
[ -f "$elf" ] || { echo "prefixes: no $elf (bash tools/build-dos.sh $build)" >&2; exit 2; }
kernels='firePropagate32 fireRun markHotGroups rowAboveFloor plasmaField32 takeRows<(WordForm)1> tracePresent'
objdump -d -C -m i8086 -M suffix --insn-width=16 "$elf" | python3 -c '
import re, sys
kernels = sys.argv[1].split()
function, code = None, {}
for line in sys.stdin:
    m = re.match(r"^([0-9a-f]+) <(.*)>:$", line)
    if m:
        function = m.group(2)
        code[function] = []
        continue
    m = re.match(r"^ *([0-9a-f]+):\t((?:[0-9a-f]{2} )+)\s*\t?(.*)$", line)
    if m and function:
        code[function].append((int(m.group(1), 16), m.group(2).split(), m.group(3)))
def short(name):
    # The name alone: no return type, no parameters (a template argument kept).
    name = name[5:] if name.startswith("void ") else name
    depth = 0
    for i, c in enumerate(name):
        depth += c in "<"
        depth -= c in ">"
        if c == "(" and depth == 0 and i > 0 and name[i - 1] != "<":
            return name[:i]
    return name
print("%-44s %6s %6s %6s %6s" % ("innermost loop (function @ offset)", "bytes", "instr", "66h", "67h"))
for name, body in code.items():
    if not any(k in name for k in kernels):
        continue
    loops = []
    for at, raw, text in body:
        m = re.match(r"j\w+\s+([0-9a-f]+)", text)
        if m and int(m.group(1), 16) < at:
            loops.append((int(m.group(1), 16), at))
    inner = [l for l in loops if not any(o != l and l[0] <= o[0] and o[1] <= l[1] for o in loops)]
    for begin, end in inner:
        ins = [(raw, text) for at, raw, text in body if begin <= at <= end]
        def prefixes(raw, byte):
            n = 0
            for b in raw:
                if b in ("66", "67", "f3", "f2", "2e", "3e", "26", "64", "65", "36"):
                    n += b == byte
                else:
                    break
            return n
        size = sum(len(r) for r, t in ins)
        print("%-44s %6d %6d %6d %6d" % ((short(name) + " @%x" % begin), size, len(ins),
              sum(prefixes(r, "66") for r, t in ins), sum(prefixes(r, "67") for r, t in ins)))
' "$kernels"
