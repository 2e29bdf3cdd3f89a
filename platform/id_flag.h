// id_flag.h: whether the processor has the identification instruction, for 32-bit x86
// code in any mode: bit 21 (ID) of EFLAGS can be flipped only where the instruction
// exists (never on a 386). Used by the emulated PC on a 32-bit host and by the DOS
// machine.
#pragma once

#include <cstdint>

#if defined(__i386__)
// Flips ID in a copy of the flags, loads it, reads the flags back, restores them.
inline bool idFlagToggles() {
    std::uint32_t original, changed;
    asm volatile(
        "pushfl\n\t"
        "pushfl\n\t"
        "popl %0\n\t"
        "movl %0, %1\n\t"
        "xorl $0x200000, %1\n\t"
        "pushl %1\n\t"
        "popfl\n\t"
        "pushfl\n\t"
        "popl %1\n\t"
        "popfl"
        : "=&r"(original), "=&r"(changed)
        :
        : "cc");
    return ((original ^ changed) & 0x200000) != 0;
}
#endif
