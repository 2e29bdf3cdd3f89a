#!/usr/bin/env bash
# build.sh: what NOCTURN.COM is made of. It fits a .COM (65280 bytes at the most), it
# begins with the start-up code (DOS jumps to its first byte, at offset 100h), and its
# code holds no instruction of the maths coprocessor, which a 386SX lacks, nor any
# that came after the 386.
#   bash tests/dos/build.sh path/to/NOCTURN.COM     (the ELF image nocturn.elf beside it)
set -u
com=$1
if [ -z "$com" ]; then
    echo "SKIP: NOCTURN.COM is not built here: the compiler cannot make 32-bit 386 code (apt-get install g++-multilib)"
    exit 77
fi
elf=$(dirname "$com")/nocturn.elf
# shellcheck source=tests/harness.bash
source "$(dirname "$0")/../harness.bash"

size=$(stat -c %s "$com")
if [ "$size" -gt 65280 ]; then fail "NOCTURN.COM is $size bytes, more than 65280"; else echo "ok: $size bytes"; fi

entry=$(nm "$elf" | awk '$3 == "_start" { print $1 }')
[ "$entry" = 00000100 ] && echo "ok: the start-up code at 100h" || fail "_start is at ${entry:-nowhere}, not at 100h"

# Every mnemonic of the compiled code, disassembled as the 32-bit code it is; the
# assembly of start.S, switch.S and gates.S, which mixes 16-bit and 32-bit code and is ours
# alone, is left out (its symbols name the parts to skip). The x87 instructions all
# begin with f (fld, fistp, fnstcw, ...); wait is the one that does not. fs is the
# segment prefix, shown alone before some instructions.
objects=$(dirname "$com")/objects
assembly=$(nm "$objects/start.o" "$objects/switch.o" "$objects/gates.o" 2>/dev/null | awk 'NF == 3 && $2 ~ /[tT]/ { print "<" $3 ">:" }' | sort -u)
[ -n "$assembly" ] || fail "no symbols in $objects/start.o, switch.o and gates.o"
compiled_code() {
    objdump -d -m i386 "$elf" | awk -v skip="$assembly" '
        BEGIN { n = split(skip, names, "\n"); for (i = 1; i <= n; i++) assembly[names[i]] = 1 }
        /^[0-9a-f]+ <.*>:$/ { inside = !($2 in assembly); next }
        inside'
}
x87=$(compiled_code | awk -F'\t' 'NF >= 3 { split($3, word, " "); print word[1] }' |
      grep -E '^(f|wait$)' | grep -vx fs | sort | uniq -c)
instructions=$(compiled_code | awk -F'\t' 'NF >= 3' | wc -l)
if [ -n "$x87" ]; then fail "coprocessor instructions in the code:"; echo "$x87"; else echo "ok: none of $instructions instructions is the coprocessor's"; fi

# A 386 has none of the later processors' instructions. The identification instruction
# is the one exception, in the two report queries that run only when the EFLAGS test
# has found it.
later=$(compiled_code | awk -F'\t' 'NF >= 3 { split($3, word, " "); print word[1] }' |
        grep -E '^(bswap|cmpxchg|cmpxchg8b|xadd|invd|wbinvd|invlpg|rdtsc|rdmsr|wrmsr|rsm|cmov|sysenter|syscall)' |
        sort | uniq -c)
if [ -n "$later" ]; then fail "instructions a 386 does not have:"; echo "$later"; else echo "ok: no instruction beyond the 386's"; fi
cpuid=$(objdump -d -m i386 "$elf" | awk '/^[0-9a-f]+ <.*>:$/ { function_name = $2 } /\tcpuid/ { print function_name }' |
        sort -u | tr '\n' ' ')
if [ "$cpuid" = "<_Z14queryCpuVendorv>: <_Z24queryExtendedCpuFeaturesv>: " ]; then
    echo "ok: the identification instruction only in the two report queries"
else
    fail "the identification instruction in: $cpuid"
fi

finish "NOCTURN.COM's build"
