// machine.h: the PC as the show sees it.
//
// Every service the show takes from the machine is listed here, one line each with
// who calls it. The show includes nothing else from the platform and no OS header.
// Two machines sit behind these declarations: the emulated PC (pc/) of
// the native program and the page, a VGA adapter with its video BIOS, DAC and retrace
// signal and the DOS services of a C runtime; and the real PC (dos/) of
// NOCTURN.COM, where each is the interrupt, port or memory it is named after.
#pragma once

#include <cstdint>

// ---- Video BIOS and VGA adapter -------------------------------------------------

// Interrupt 10h function 00h: sets a video mode (13h or 3). Called by setVideoMode.
void biosSetVideoMode(std::uint8_t mode);
// Interrupt 10h function 1012h: loads count DAC entries from a table of 6-bit
// red, green, blue triples. Called by setPalette.
void biosSetDacBlock(std::uint8_t first, std::uint16_t count, const std::uint8_t* table);
// OUT to an I/O port (3C7h, 3C8h, 3C9h: the DAC). Called by readDacEntry, writeDacEntry.
void portWrite(std::uint16_t port, std::uint8_t value);
// IN from an I/O port (3C9h: DAC data; 3DAh: input status, bit 3 = vertical retrace).
// Called by readDacEntry and waitRetrace.
std::uint8_t portRead(std::uint16_t port);
// The 64 KB graphics window at segment A000h; mode 13h shows its first 64000 bytes.
// Written by clearScreen and presentFrame.
extern std::uint8_t videoSegmentA000[65536];

// ---- DOS and the C runtime ----------------------------------------------------------

// Formatted console output (printf); "%lc" writes the low 8 bits of its argument as
// one byte. Called by the driver (banner, "Loading...", credits) and reportSystem.
void dosPrintf(const char* format, ...);
// DOS function 0Bh: nonzero when a keystroke is waiting; never reads it. Called by keyPressed.
int dosKeyWaiting();
// The runtime's delay(): waits that many milliseconds. Called by delayMs.
void dosDelay(std::uint16_t milliseconds);
// The runtime's time(): calendar seconds since 1970-01-01 00:00:00. Called by seedRandom.
std::uint32_t dosCalendarSeconds();
// The runtime's srand(): seeds the pseudo-random generator. Called by seedRandom.
void crtSeedRandom(std::uint32_t seed);
// The runtime's rand(): the next draw, 0 to 32767. Called by randomBelow.
int crtRandom();
// The runtime's calloc(): a zero-filled block, or null. Called by allocateBuffers.
void* dosAllocate(std::uint32_t bytes);
// The runtime's free(). Called by exitShow.
void dosRelease(void* block);
// Writes a message on the error output and ends the process with exit code 1.
// Called by allocateBuffers when a frame buffer cannot be had.
[[noreturn]] void dosFatal(const char* message);
// The runtime's exit(): flushes the console and ends the process. Called by exitShow.
[[noreturn]] void dosExit(int code);

// ---- The port's hooks -----------------------------------------------------------------
// Not services of a PC: the places where the machines behind this header take part in
// the show's frames and its random draws.

// Before presentFrame's copy: holds a present that comes less than one display
// refresh after the previous one (the port's pacing). Called by presentFrame.
void videoPresentBegin();
// After presentFrame's copy: the frame is complete in video memory (for the trace and
// the captures). Called by presentFrame.
void videoPresentEnd();
// The next `count` draws into `draws`, the same as `count` calls of crtRandom. Called
// by the particles.
void crtRandomDraws(std::int16_t* draws, int count);

// ---- Machine queries of the system report -------------------------------------------

struct DosVersion {
    std::uint8_t major;
    std::uint8_t minor;
    std::uint8_t oem;  // 0xFF: Microsoft
};
struct MouseReset {
    std::uint16_t status;  // 0xFFFF: a driver is installed
    std::int16_t buttons;
};
struct MouseVersion {
    std::uint8_t major;
    std::uint8_t minor;
    std::uint8_t type;  // 1 bus, 2 serial, 3 InPort, 4 PS/2, 5 HP
};
struct CpuVendor {
    std::uint32_t word[3];  // EBX, EDX, ECX of leaf 0, in the order they are printed
};

// DOS function 30h. Called by reportSystem.
DosVersion queryDosVersion();
// BIOS interrupt 12h: conventional memory in KB. Called by reportSystem.
std::uint16_t queryConventionalMemory();
// Interrupt 2Fh function 4300h: 0x80 when an XMS driver is installed. Called by reportSystem.
std::uint8_t queryXmsDriver();
// Interrupt 33h function 0: reset status and button count. Called by reportSystem.
MouseReset resetMouseDriver();
// Interrupt 33h function 24h: driver version and mouse type. Called by reportSystem.
MouseVersion queryMouseDriver();
// Whether the processor identification instruction exists. Called by reportSystem.
bool cpuidAvailable();
// Processor identification leaf 0: the vendor's twelve bytes. Called by reportSystem.
CpuVendor queryCpuVendor();
// Processor identification leaf 0x80000001, EDX. Called by reportSystem.
std::uint32_t queryExtendedCpuFeatures();
