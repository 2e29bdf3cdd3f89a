// cpuid.cpp: the host processor's identification, for the system report.
//
// On x86 and x86-64 the report's processor queries run the identification instruction
// itself. On x86-64 it always exists; on 32-bit x86 it exists when bit 21 (ID) of
// EFLAGS can be flipped. Any other processor has no such instruction.
#include "pc/answers.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>

#include "platform/id_flag.h"
#endif

namespace pc {

#if defined(__x86_64__) || defined(__i386__)

bool hostCpuidAvailable() {
#if defined(__x86_64__)
    return true;
#else
    return idFlagToggles();
#endif
}

// Leaf 0: the vendor's twelve bytes in EBX, EDX, ECX.
CpuVendor hostCpuVendor() {
    unsigned eax, ebx, ecx, edx;
    __cpuid(0, eax, ebx, ecx, edx);
    return {{ebx, edx, ecx}};
}

// Leaf 0x80000001, EDX, asked directly: whether the processor has extended leaves at
// all is not asked first (__cpuid, unlike __get_cpuid, checks nothing), and whatever
// comes back is the answer.
std::uint32_t hostExtendedCpuFeatures() {
    unsigned eax, ebx, ecx, edx;
    __cpuid(0x80000001u, eax, ebx, ecx, edx);
    return edx;
}

#else

bool hostCpuidAvailable() {
    return false;
}

CpuVendor hostCpuVendor() {
    return {{0, 0, 0}};
}

std::uint32_t hostExtendedCpuFeatures() {
    return 0;
}

#endif

}  // namespace pc
