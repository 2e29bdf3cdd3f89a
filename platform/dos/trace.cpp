// trace.cpp: the DOS program's /TRACE record, line for line the native --trace:
//   <n> <t_us> <screen> <dac>
// one line per present, then "exit <code>". The screen hash is FNV-1a 64 of the 64000
// bytes the VGA holds, read back from video memory; the DAC hash that of its 768
// components, read back through ports 3C7h and 3C9h. t_us is the PIT clock since the
// start, in microseconds (informational: the DOS machine's own timing). The record is
// written under the name with the extension $$$ and renamed only when it is complete;
// a device (NUL, CON, PRN...) is written in place.
#include <cstdarg>

#include "platform/dos/dos.h"
#include "platform/format.h"
#include "platform/machine.h"

namespace dos {

namespace {

struct Fnv64 {
    std::uint32_t low = 0x84222325u, high = 0xCBF29CE4u;  // the offset basis
    // hash = (hash ^ byte) * (2^40 + 0x1B3), on 32-bit halves.
    void add(std::uint8_t byte) {
        low ^= byte;
        std::uint64_t product = std::uint64_t(low) * 0x1B3u;
        high = high * 0x1B3u + (low << 8) + std::uint32_t(product >> 32);
        low = std::uint32_t(product);
    }
};

char finalName[80];
char writeName[80];
std::uint16_t handle = 0;
bool open = false;
bool device = false;  // a DOS device, written in place
bool failed = false;
std::uint32_t presents = 0;
char buffer[2048];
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
    if (buffered + out.count > sizeof buffer) flush();
    for (unsigned i = 0; i < out.count; ++i) buffer[buffered++] = line[i];
}

}  // namespace

bool openTrace(const char* path) {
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
    return true;
}

void tracePresent() {
    if (!open) return;
    Fnv64 screen, dac;
    for (std::uint32_t i = 0; i < 64000; ++i) screen.add(videoSegmentA000[i]);
    portOut(0x3C7, 0);
    for (int i = 0; i < 768; ++i) dac.add(portIn(0x3C9));
    // Microseconds: counts * 1000000 / 1193182, whole seconds by a 32-bit division and
    // the rest as rest * (2^32 * 1000000 / 1193182) >> 32 (no 64-bit division here).
    std::uint32_t counts = std::uint32_t(clockCounts());
    std::uint32_t seconds = counts / pitHz, rest = counts % pitHz;
    std::uint32_t microseconds = seconds * 1000000u + std::uint32_t((std::uint64_t(rest) * 3599591090u) >> 32);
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
    writeError("NOCTURN: the trace ");
    writeError(finalName);
    writeError(" could not be written.\r\n");
    return false;
}

}  // namespace dos
