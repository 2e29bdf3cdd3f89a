// dos.h: the DOS machine's own side: interrupts, ports, low memory and addresses.
//
// The program runs in 32-bit protected mode (start.S): DS, ES and SS have the program
// segment's base and 4 GiB limits, so a pointer is a 32-bit offset from that base, as
// it would be in real mode, and FS has base 0, so low memory (the interrupt table, the
// BIOS data) is reached by its linear address. DOS and the BIOS are called in real
// mode through callInterrupt, with real-mode segment values.
#pragma once

#include <cstdint>

// The registers an interrupt call takes and gives back (the layout start.S expects).
struct InterruptRegisters {
    std::uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0;
    std::uint32_t ds = 0, es = 0;  // segment values (only the low 16 bits count)
    std::uint32_t flags = 0;       // after the call
    std::uint32_t number = 0;      // the interrupt
};

extern "C" {
// switch.S: INT r->number with r's registers, in real mode; the results are stored
// back into *r.
void callInterrupt(InterruptRegisters* r);
// switch.S: DOS function 4Ch with that exit code, from real mode as the program found it.
[[noreturn]] void leaveToDos(int code);
// switch.S: the interrupt 23h handler; sets breakRequested and returns.
void breakHandler();
// switch.S: the interrupt 24h handler; fails the call DOS could not do.
void criticalErrorHandler();
// machine.cpp, called by switch.S's gates: a processor exception (vector, the
// instruction's address) said in text mode, then exit code 1.
[[noreturn]] void processorFault(std::uint32_t vector, std::uint32_t address);
// start.S: the program segment's real-mode value, and its linear address.
extern std::uint16_t programSegmentValue;
extern std::uint32_t programBaseValue;
// start.S: how the program entered protected mode: 1 raw, 2 VCPI, 3 DPMI.
extern std::uint8_t entryMethod;
// Set by breakHandler when DOS sees Ctrl+C or Ctrl+Break.
extern volatile std::uint8_t breakRequested;
}

namespace dos {

constexpr std::uint32_t carryFlag = 1;

inline InterruptRegisters call(std::uint8_t number, std::uint32_t ax, std::uint32_t bx = 0, std::uint32_t cx = 0,
                               std::uint32_t dx = 0) {
    InterruptRegisters r;
    r.number = number;
    r.eax = ax;
    r.ebx = bx;
    r.ecx = cx;
    r.edx = dx;
    r.ds = r.es = programSegmentValue;
    callInterrupt(&r);
    return r;
}

// The program segment as real mode sees it, for the segment registers of a DOS call.
inline std::uint16_t programSegment() {
    return programSegmentValue;
}

// The linear address of the program's segment: what a pointer's offset counts from.
inline std::uint32_t programBase() {
    return programBaseValue;
}

// A pointer's offset in the program's segment, as DOS calls take it in DX or DI.
inline std::uint32_t offsetOf(const void* pointer) {
    return std::uint32_t(reinterpret_cast<std::uintptr_t>(pointer));
}

inline std::uint32_t linearAddress(const void* pointer) {
    return programBase() + offsetOf(pointer);
}

inline void* pointerTo(std::uint32_t linear) {
    return reinterpret_cast<void*>(std::uintptr_t(linear - programBase()));
}

inline std::uint8_t portIn(std::uint16_t port) {
    std::uint8_t value;
    asm volatile("inb %w1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

inline void portOut(std::uint16_t port, std::uint8_t value) {
    asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port));
}

inline std::uint32_t lowMemory32(std::uint32_t linear) {
    std::uint32_t value;
    asm volatile("movl %%fs:(%1), %0" : "=r"(value) : "r"(linear) : "memory");
    return value;
}

inline std::uint8_t lowMemory8(std::uint32_t linear) {
    std::uint8_t value;
    asm volatile("movb %%fs:(%1), %0" : "=q"(value) : "r"(linear) : "memory");
    return value;
}

// Writes bytes to a DOS file handle (1: standard output, 2: the error output);
// false when DOS refuses or writes fewer.
bool writeHandle(std::uint16_t handle, const char* bytes, std::uint16_t count);
// A zero-terminated text on the error output.
void writeError(const char* text);

// The PIT clock (clock.cpp): channel 0 counts 1193182 Hz; startClock sets it to the
// rate generator with the BIOS's period of 65536 counts, stopClock back to the mode
// it had, with that period.
constexpr std::uint32_t pitHz = 1193182;
void startClock();
void stopClock();
// PIT counts since startClock.
std::uint64_t clockCounts();

// The trace (trace.cpp): /TRACE's record with the hashes, or /TIMES's without them.
bool openTrace(const char* path, bool hashes);
void tracePresent();
// Writes "exit CODE" and puts the record in place; false (with a message) when it failed.
bool finishTrace(int code);

// The seed of /SEED: replaces the clock's seconds.
extern bool seedGiven;
extern std::uint16_t seedValue;

}  // namespace dos
