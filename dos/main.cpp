// main.cpp: the DOS program's entry, called by start.S.
//
// Puts video memory where the show expects it, takes over Ctrl+C, reads the command
// line, starts the clock and runs the show. With no arguments it is exactly the show;
// the switches are the port's, for testing: /SEED:n, /TRACE:FILE, /TIMES:FILE and /?. Anything
// else on the command line is ignored, as the show ignores its arguments.
#include "dos/dos.h"
#include "platform/machine.h"
#include "show/driver.h"

// The 32-bit words of the program that hold the address of videoSegmentA000 (plus a
// constant): the program is linked with that address at 0 and the build fills this
// table in. Entry 0 is the count; then the words' offsets.
extern "C" {
__attribute__((section(".vgarel"), used)) std::uint32_t vgaRelocations[32] = {0};
volatile std::uint8_t breakRequested = 0;
}

namespace dos {

bool seedGiven = false;
std::uint16_t seedValue = 0;

}  // namespace dos

namespace {

const char helpText[] =
    "NOCTURN: the Quibex Nocturn 64K intro, for VGA and a 386 or better.\r\n"
    "  NOCTURN             plays the show; a key ends it (Ctrl+C too)\r\n"
    "  NOCTURN /SEED:n     seeds the fire and the particles with n (0 to 65535)\r\n"
    "                      instead of the clock's seconds\r\n"
    "  NOCTURN /TRACE:FILE writes one line per frame to FILE: n t_us screen_hash\r\n"
    "                      dac_hash, and exit CODE at the end\r\n"
    "  NOCTURN /TIMES:FILE the same without the hashes, n t_us: the show's own speed\r\n"
    "  NOCTURN /?          this help\r\n";

// Video memory at linear address A0000h, as an offset from the program's segment.
void placeVideoMemory() {
    std::uint32_t offset = 0xA0000u - dos::programBase();
    for (std::uint32_t i = 1; i <= vgaRelocations[0]; ++i)
        *reinterpret_cast<std::uint32_t*>(std::uintptr_t(vgaRelocations[i])) += offset;
}

// DOS function 25h: the handler of interrupt `number` for the program's run (DOS puts
// 22h, 23h and 24h back from the PSP when the program ends).
void installHandler(std::uint8_t number, void (*handler)()) {
    InterruptRegisters r;
    r.number = 0x21;
    r.eax = 0x2500u | number;
    r.ds = r.es = dos::programSegment();
    r.edx = dos::offsetOf(reinterpret_cast<const void*>(handler));
    callInterrupt(&r);
}

void installBreakHandler() {
    installHandler(0x23, &breakHandler);
    // A disk or device error fails its call: the trace's failure is said in one line
    // at the end, in text mode, with exit code 1.
    installHandler(0x24, &criticalErrorHandler);
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// Whether `word` starts with `prefix`, ignoring case; `rest` is what follows.
bool startsWith(const char* word, const char* prefix, const char*& rest) {
    while (*prefix) {
        if (upper(*word) != *prefix) return false;
        ++word;
        ++prefix;
    }
    rest = word;
    return true;
}

[[noreturn]] void refuse(const char* message) {
    dos::writeError("NOCTURN: ");
    dos::writeError(message);
    dos::writeError(" (NOCTURN /? for help)\r\n");
    dosExit(2);
}

// The longest trace name: 73 characters, and the record's ".$$$" while it is written.
constexpr unsigned traceNameLimit = 73;
char traceName[traceNameLimit + 7];
bool traceHashes = true;

// The command line: PSP offset 80h holds its length, 81h its text.
void readCommandLine() {
    // The address is opaque to the compiler, which takes small constant ones for null.
    const volatile char* psp;
    asm("" : "=r"(psp) : "0"(std::uintptr_t(0x80)));
    char line[128];
    unsigned length = std::uint8_t(psp[0]);
    if (length > 126) length = 126;
    for (unsigned i = 0; i < length; ++i) line[i] = psp[1 + i];
    line[length] = 0;

    for (unsigned i = 0; i < length;) {
        while (i < length && (line[i] == ' ' || line[i] == '\t')) ++i;
        unsigned start = i;
        while (i < length && line[i] != ' ' && line[i] != '\t') ++i;
        if (i == start) break;
        line[i] = 0;
        const char* word = line + start;
        const char* rest;
        ++i;
        if (startsWith(word, "/?", rest) && !*rest) {
            dos::writeHandle(1, helpText, sizeof helpText - 1);
            dosExit(0);
        } else if (startsWith(word, "/SEED:", rest)) {
            std::uint32_t value = 0;
            if (!*rest) refuse("/SEED needs a number from 0 to 65535");
            for (; *rest; ++rest) {
                if (*rest < '0' || *rest > '9') refuse("/SEED needs a number from 0 to 65535");
                value = value * 10 + std::uint32_t(*rest - '0');
                if (value > 65535) refuse("/SEED needs a number from 0 to 65535");
            }
            dos::seedGiven = true;
            dos::seedValue = std::uint16_t(value);
        } else if (startsWith(word, "/TRACE:", rest) || startsWith(word, "/TIMES:", rest)) {
            const bool hashes = upper(word[2]) == 'R';
            if (traceName[0] && hashes != traceHashes) refuse("/TRACE and /TIMES cannot be given together");
            traceHashes = hashes;
            unsigned n = 0;
            while (rest[n] && n < traceNameLimit) traceName[n] = rest[n], ++n;
            traceName[n] = 0;
            if (!n || rest[n])
                refuse(hashes ? "/TRACE needs a file name of up to 73 characters"
                              : "/TIMES needs a file name of up to 73 characters");
        }
    }
}

}  // namespace

extern "C" [[noreturn]] void dosMain() {
    placeVideoMemory();
    installBreakHandler();
    readCommandLine();
    dos::startClock();
    if (traceName[0] && !dos::openTrace(traceName, traceHashes)) {
        dos::writeError(traceHashes ? "NOCTURN: cannot create the trace " : "NOCTURN: cannot create the times ");
        dos::writeError(traceName);
        dos::writeError("\r\n");
        dos::stopClock();
        leaveToDos(2);
    }
    allocateBuffers();
    runShow();
}
