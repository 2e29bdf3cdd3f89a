// trace.cpp: the DOS program's /TRACE record, line for line the native --trace:
//   <n> <t_us> <screen> <dac>
// one line per present, then "exit <code>". The screen hash is FNV-1a 64 of the 64000
// bytes the VGA holds, read back from video memory; the DAC hash that of its 768
// components, read back through ports 3C7h and 3C9h. t_us is the PIT clock since the
// start, in microseconds (informational: the DOS machine's own timing). The /TIMES
// record is the same without the hashes, "<n> <t_us>" a present: it reads nothing
// back, so it measures the show's own speed. Either record is written under the name
// with the extension $$$ and renamed only when it is complete; a device (NUL, CON,
// PRN...) is written in place.
#include <cstdarg>

#include "dos/dos.h"
#include "platform/format.h"
#include "platform/machine.h"

namespace dos {

namespace {

const std::uint32_t fnvPrimeLow = 0x1B3u;

struct Fnv64 {
    std::uint32_t low = 0x84222325u, high = 0xCBF29CE4u;  // the offset basis
    // hash = (hash ^ byte) * (2^40 + 0x1B3), on 32-bit halves.
    void add(std::uint8_t byte) {
        low ^= byte;
        std::uint64_t product = std::uint64_t(low) * 0x1B3u;
        high = high * 0x1B3u + (low << 8) + std::uint32_t(product >> 32);
        low = std::uint32_t(product);
    }
    // The same step over count bytes from bytes on, every value in a register: the
    // compiler's own loop keeps the product's halves in memory, and a present's 64000
    // bytes are most of what a trace costs.
    void addAll(const std::uint8_t* bytes, std::uint32_t count) {
        std::uint32_t l = low, h = high, scratch;
        asm("1:\n\t"
            "movzbl (%[at]), %%eax\n\t"
            "xorl %%eax, %[low]\n\t"
            "movl %[low], %%eax\n\t"
            "shll $8, %[low]\n\t"
            "imull $0x1B3, %[high], %[high]\n\t"
            "addl %[low], %[high]\n\t"
            "mull %[prime]\n\t"
            "addl %%edx, %[high]\n\t"
            "movl %%eax, %[low]\n\t"
            "incl %[at]\n\t"
            "decl %[count]\n\t"
            "jnz 1b"
            : [low] "+&r"(l), [high] "+&r"(h), [at] "+&r"(bytes), [count] "+&r"(count), "=&a"(scratch)
            : [prime] "m"(fnvPrimeLow)
            : "edx", "cc", "memory");
        low = l;
        high = h;
    }
};

char finalName[80];
char writeName[80];
std::uint16_t handle = 0;
bool open = false;
bool device = false;  // a DOS device, written in place
bool hashing = true;  // /TRACE; /TIMES writes the times alone
bool failed = false;
std::uint32_t presents = 0;
// The record's lines wait in a block of conventional memory and go to the file when it
// is full: a write to a floppy takes a PC tens of milliseconds, which would show in
// the times of the frames around it (a whole /TIMES record fits in one block). Without
// the block, a small buffer of the program's own.
constexpr std::uint16_t blockBytes = 65520;  // the most one DOS write takes from a paragraph
char smallBuffer[256];
char* buffer = smallBuffer;
std::uint16_t bufferBytes = sizeof smallBuffer;
std::uint16_t buffered = 0;

InterruptRegisters callWithName(std::uint32_t ax, const char* name, std::uint32_t cx = 0) {
    return call(0x21, ax, 0, cx, offsetOf(name));
}

void flush() {
    if (buffered && !failed) {
        if (!writeHandle(handle, buffer, buffered)) failed = true;
    }
    buffered = 0;
}

void putLine(const char* format, ...) {
    char line[96];
    struct Line {
        char* bytes;
        unsigned count;
    } out{line, 0};
    va_list args;
    va_start(args, format);
    formatText(
        format, args,
        [](char byte, void* context) {
            auto* l = static_cast<Line*>(context);
            if (l->count < 96) l->bytes[l->count++] = byte;
        },
        &out);
    va_end(args);
    if (buffered + out.count > bufferBytes) flush();
    for (unsigned i = 0; i < out.count; ++i) buffer[buffered++] = line[i];
}

}  // namespace

bool openTrace(const char* path, bool hashes) {
    hashing = hashes;
    unsigned length = 0, dot = 0;
    while (path[length] && length < sizeof finalName - 5) {
        char c = path[length];
        if (c == '.') dot = length;
        if (c == '\\' || c == ':') dot = 0;
        finalName[length] = writeName[length] = c;
        ++length;
    }
    finalName[length] = 0;
    if (!dot) dot = length;
    const char* extension = ".$$$";
    for (unsigned i = 0; i < 5; ++i) writeName[dot + i] = extension[i];
    InterruptRegisters r = callWithName(0x3C00, writeName);  // create, normal attributes
    if (r.flags & carryFlag) return false;
    handle = std::uint16_t(r.eax);
    open = true;
    // A device (NUL, CON, PRN, AUX, COMn, LPTn, with any extension or path: DOS
    // ignores both for a device, so the name with $$$ is the device itself) is written
    // in place, as the native program writes /dev/null. DOS's IOCTL 4400h tells a
    // device (bit 7) from a file.
    InterruptRegisters info = call(0x21, 0x4400, handle);
    device = !(info.flags & carryFlag) && (info.edx & 0x80);
    if (void* block = dosAllocate(blockBytes)) {
        buffer = static_cast<char*>(block);
        bufferBytes = blockBytes;
    }
    return true;
}

void tracePresent() {
    if (!open) return;
    Fnv64 screen, dac;
    if (hashing) {
        screen.addAll(videoSegmentA000, 64000);
        portOut(0x3C7, 0);
        for (int i = 0; i < 768; ++i) dac.add(portIn(0x3C9));
    }
    // Microseconds: counts * 1000000 / 1193182, whole seconds by a 32-bit division and
    // the rest as rest * (2^32 * 1000000 / 1193182) >> 32 (no 64-bit division here).
    std::uint32_t counts = std::uint32_t(clockCounts());
    std::uint32_t seconds = counts / pitHz, rest = counts % pitHz;
    std::uint32_t microseconds = seconds * 1000000u + std::uint32_t((std::uint64_t(rest) * 3599591090u) >> 32);
    if (!hashing) {
        putLine("%lu %lu\n", (unsigned long)presents++, (unsigned long)microseconds);
        return;
    }
    putLine("%lu %lu %08lx%08lx %08lx%08lx\n", (unsigned long)presents++, (unsigned long)microseconds,
            (unsigned long)screen.high, (unsigned long)screen.low, (unsigned long)dac.high, (unsigned long)dac.low);
}

bool finishTrace(int code) {
    if (!open) return true;
    open = false;
    putLine("exit %d\n", code);
    flush();
    if (call(0x21, 0x3E00, handle).flags & carryFlag) failed = true;
    if (device && !failed) return true;
    if (!failed && !device) {
        callWithName(0x4100, finalName);  // an older record goes
        InterruptRegisters rename;
        rename.number = 0x21;
        rename.eax = 0x5600;
        rename.ds = rename.es = programSegment();
        rename.edx = offsetOf(writeName);
        rename.edi = offsetOf(finalName);
        callInterrupt(&rename);
        if (!(rename.flags & carryFlag)) return true;
    }
    if (!device) callWithName(0x4100, writeName);
    writeError(hashing ? "NOCTURN: the trace " : "NOCTURN: the times ");
    writeError(finalName);
    writeError(" could not be written.\r\n");
    return false;
}

}  // namespace dos
