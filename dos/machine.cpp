// machine.cpp: the real PC behind machine.h, for the DOS program.
//
// Each service is the BIOS, DOS or driver call, or the port access, that machine.h
// names. Video memory is the VGA's own: videoSegmentA000 is placed at linear address
// A0000h when the program starts (main.cpp). The random generator is the C
// standard's portable rand, as in the emulated PC, so a seed gives the same draws.
#include <cstdarg>

#include "dos/calendar.h"
#include "dos/dos.h"
#include "platform/format.h"
#include "platform/id_flag.h"
#include "platform/machine.h"
#include "platform/random.h"

namespace {

std::uint32_t randomState = 1;

// The console's bytes of one printf, "\n" written as CR LF as a DOS runtime does.
struct ConsoleLine {
    char bytes[256];
    std::uint16_t count = 0;

    void flush() {
        if (count) dos::writeHandle(1, bytes, count);
        count = 0;
    }
    void put(char byte) {
        if (count + 2u > sizeof bytes) flush();
        if (byte == '\n') bytes[count++] = '\r';
        bytes[count++] = byte;
    }
};

}  // namespace

namespace dos {

bool writeHandle(std::uint16_t handle, const char* bytes, std::uint16_t count) {
    InterruptRegisters r;
    r.number = 0x21;
    r.eax = 0x4000;
    r.ebx = handle;
    r.ecx = count;
    std::uint32_t linear = linearAddress(bytes);
    r.ds = linear >> 4;
    r.edx = linear & 15;
    r.es = programSegment();
    callInterrupt(&r);
    return !(r.flags & carryFlag) && std::uint16_t(r.eax) == count;
}

void writeError(const char* text) {
    std::uint16_t length = 0;
    while (text[length]) ++length;
    writeHandle(2, text, length);
}

}  // namespace dos

// ---- Video BIOS and VGA adapter -------------------------------------------------------

void biosSetVideoMode(std::uint8_t mode) {
    dos::call(0x10, mode);
}

void biosSetDacBlock(std::uint8_t first, std::uint16_t count, const std::uint8_t* table) {
    InterruptRegisters r;
    r.number = 0x10;
    r.eax = 0x1012;
    r.ebx = first;
    r.ecx = count;
    std::uint32_t linear = dos::linearAddress(table);
    r.es = linear >> 4;
    r.edx = linear & 15;
    r.ds = dos::programSegment();
    callInterrupt(&r);
}

void portWrite(std::uint16_t port, std::uint8_t value) {
    dos::portOut(port, value);
}

std::uint8_t portRead(std::uint16_t port) {
    return dos::portIn(port);
}

// The show's pictures come as fast as the machine computes them: no hold.
void videoPresentBegin() {}

void videoPresentEnd() {
    dos::tracePresent();
}

// ---- DOS and the C runtime -------------------------------------------------------------

void dosPrintf(const char* format, ...) {
    ConsoleLine line;
    va_list args;
    va_start(args, format);
    formatText(
        format, args, [](char byte, void* context) { static_cast<ConsoleLine*>(context)->put(byte); }, &line);
    va_end(args);
    line.flush();
}

// DOS function 0Bh. When DOS finds Ctrl+C or Ctrl+Break waiting it calls interrupt
// 23h, whose handler (ours, main.cpp) notes it and lets DOS go on: the show then
// takes its leave through the farewell as for any key, instead of DOS ending the
// program in graphics mode with the palette faded.
int dosKeyWaiting() {
    InterruptRegisters r = dos::call(0x21, 0x0B00);
    return (std::uint8_t(r.eax) != 0 || breakRequested) ? 1 : 0;
}

void dosDelay(std::uint16_t milliseconds) {
    // Counts of the 1193182 Hz clock: ms * 1193.182, in 32-bit arithmetic.
    std::uint32_t counts = std::uint32_t(milliseconds) * 1193u + std::uint32_t(milliseconds) * 182u / 1000u;
    std::uint64_t end = dos::clockCounts() + counts;
    while (dos::clockCounts() < end) {
    }
}

// DOS functions 2Ah (date) and 2Ch (time), read again when midnight passes between them.
std::uint32_t dosCalendarSeconds() {
    InterruptRegisters date, time;
    for (;;) {
        date = dos::call(0x21, 0x2A00);
        time = dos::call(0x21, 0x2C00);
        InterruptRegisters again = dos::call(0x21, 0x2A00);
        if (std::uint16_t(again.edx) == std::uint16_t(date.edx) && std::uint16_t(again.ecx) == std::uint16_t(date.ecx))
            break;
    }
    return dos::calendarSeconds(std::uint16_t(date.ecx), std::uint8_t(date.edx >> 8), std::uint8_t(date.edx),
                                std::uint8_t(time.ecx >> 8), std::uint8_t(time.ecx), std::uint8_t(time.edx >> 8));
}

void crtSeedRandom(std::uint32_t seed) {
    randomState = dos::seedGiven ? dos::seedValue : seed;
}

int crtRandom() {
    return portableRandom(randomState);
}

void crtRandomDraws(std::int16_t* draws, int count) {
    portableRandomDraws(randomState, draws, count);
}

// DOS function 48h: paragraphs above the program's segment, cleared here.
void* dosAllocate(std::uint32_t bytes) {
    std::uint32_t paragraphs = (bytes + 15) / 16;
    if (paragraphs > 0xFFFF) return nullptr;
    InterruptRegisters r = dos::call(0x21, 0x4800, paragraphs);
    if (r.flags & dos::carryFlag) return nullptr;
    auto* block = static_cast<std::uint8_t*>(dos::pointerTo(std::uint32_t(std::uint16_t(r.eax)) << 4));
    for (std::uint32_t i = 0; i < bytes; ++i) block[i] = 0;
    return block;
}

// DOS function 49h.
void dosRelease(void* block) {
    if (!block) return;
    InterruptRegisters r;
    r.number = 0x21;
    r.eax = 0x4900;
    r.ds = dos::programSegment();
    r.es = dos::linearAddress(block) >> 4;
    callInterrupt(&r);
}

void dosFatal(const char* message) {
    dos::writeError("NOCTURN: ");
    dos::writeError(message);
    dos::writeError("\r\n");
    dosExit(1);
}

// DOS function 4Ch, after the trace is complete and the clock is as the BIOS had it.
void dosExit(int code) {
    if (!dos::finishTrace(code) && code == 0) code = 1;
    dos::stopClock();
    leaveToDos(code);
}

// A processor exception: the show cannot go on. Text mode, one line, exit code 1.
void processorFault(std::uint32_t vector, std::uint32_t address) {
    biosSetVideoMode(3);
    char line[] = "NOCTURN: processor exception xxh at xxxxxxxx.\r\n";
    const char* digits = "0123456789ABCDEF";
    for (int i = 0; i < 2; ++i) line[29 + i] = digits[(vector >> (4 - 4 * i)) & 15];
    for (int i = 0; i < 8; ++i) line[36 + i] = digits[(address >> (28 - 4 * i)) & 15];
    dos::writeHandle(2, line, sizeof line - 1);
    dosExit(1);
}

// ---- Machine queries of the system report ----------------------------------------------

// DOS function 30h: AL major, AH minor, BH the OEM number.
DosVersion queryDosVersion() {
    InterruptRegisters r = dos::call(0x21, 0x3000);
    return {std::uint8_t(r.eax), std::uint8_t(r.eax >> 8), std::uint8_t(r.ebx >> 8)};
}

std::uint16_t queryConventionalMemory() {
    return std::uint16_t(dos::call(0x12, 0).eax);
}

std::uint8_t queryXmsDriver() {
    return std::uint8_t(dos::call(0x2F, 0x4300).eax);
}

namespace {

// Without a driver the vector of interrupt 33h may be null or point at an IRET:
// calling through it is then not made.
bool mouseVectorSet() {
    std::uint32_t vector = dos::lowMemory32(0x33 * 4);
    if (vector == 0) return false;
    std::uint32_t linear = (vector >> 16) * 16 + (vector & 0xFFFF);
    return dos::lowMemory8(linear) != 0xCF;
}

}  // namespace

MouseReset resetMouseDriver() {
    if (!mouseVectorSet()) return {0, 0};
    InterruptRegisters r = dos::call(0x33, 0);
    return {std::uint16_t(r.eax), std::int16_t(r.ebx)};
}

// Interrupt 33h function 24h: BH major, BL minor, CH the type.
MouseVersion queryMouseDriver() {
    InterruptRegisters r = dos::call(0x33, 0x24);
    return {std::uint8_t(r.ebx >> 8), std::uint8_t(r.ebx), std::uint8_t(r.ecx >> 8)};
}

// A 386 cannot change bit 21 (ID) of EFLAGS; a processor with CPUID can.
bool cpuidAvailable() {
    return idFlagToggles();
}

CpuVendor queryCpuVendor() {
    std::uint32_t a = 0, b, c, d;
    asm volatile("cpuid" : "+a"(a), "=b"(b), "=c"(c), "=d"(d));
    return {{b, d, c}};
}

std::uint32_t queryExtendedCpuFeatures() {
    std::uint32_t a = 0x80000001u, b, c = 0, d;
    asm volatile("cpuid" : "+a"(a), "=b"(b), "+c"(c), "=d"(d));
    return d;
}
