// clock.cpp: time on the DOS machine, from the PIT and the BIOS tick count.
//
// Channel 0 of the PIT counts down at 1193182 Hz and raises IRQ 0 every 65536 counts,
// when the BIOS adds one to its tick count at 0040:006Ch. Set to the rate generator
// (mode 2) with that same period, its count falls by one per cycle, so the tick count
// and the count together give the time to a cycle; the BIOS's clock keeps its pace.
// Nothing depends on the processor's speed.
#include "dos/dos.h"

namespace dos {

namespace {

constexpr std::uint16_t pitChannel0 = 0x40;
constexpr std::uint16_t pitControl = 0x43;
constexpr std::uint32_t biosTicks = 0x46C;
constexpr std::uint32_t ticksPerDay = 0x1800B0;  // the BIOS count wraps at midnight

std::uint64_t startCounts = 0;
std::uint8_t foundControl = 0x36;  // channel 0's mode as the program found it
std::uint64_t lastCounts = 0;
std::uint32_t lastTicks = 0;
std::uint64_t midnights = 0;

// With interrupts off from the latch to the second byte: an interrupt handler that
// reads or sets channel 0 between the two reads would pair one count's low byte with
// another's high byte. The flags are put back as they were.
std::uint16_t latchedCount() {
    std::uint32_t flags;
    asm volatile("pushfl\n\tpopl %0\n\tcli" : "=r"(flags) : : "memory");
    portOut(pitControl, 0x00);  // latch channel 0
    std::uint8_t low = portIn(pitChannel0);
    std::uint8_t high = portIn(pitChannel0);
    asm volatile("pushl %0\n\tpopfl" : : "r"(flags) : "memory", "cc");
    return std::uint16_t(low | high << 8);
}

std::uint64_t absoluteCounts() {
    std::uint32_t ticks;
    std::uint16_t count;
    do {
        ticks = lowMemory32(biosTicks);
        count = latchedCount();
    } while (lowMemory32(biosTicks) != ticks);
    if (ticks < lastTicks) midnights += ticksPerDay;
    lastTicks = ticks;
    // The count runs from 65536 (read as 0) down to 1 within a tick.
    std::uint32_t within = (0x10000u - count) & 0xFFFF;
    std::uint64_t counts = ((midnights + ticks) << 16) + within;
    // An IRQ 0 not yet served makes a reading look one tick early; time never runs back.
    if (counts < lastCounts) counts = lastCounts;
    lastCounts = counts;
    return counts;
}

// The mode channel 0 had, read back from the timer (an AT's 8254 answers the read-back
// command with the channel's status: its access, mode and counting in bits 0 to 5).
// A status that is not low-then-high access is no answer: then the square wave of
// the original BIOS. Some BIOSes set the rate generator instead.
std::uint8_t readChannel0Control() {
    std::uint32_t flags;
    asm volatile("pushfl\n\tpopl %0\n\tcli" : "=r"(flags) : : "memory");
    portOut(pitControl, 0xE2);  // read back channel 0's status, not its count
    std::uint8_t status = portIn(pitChannel0);
    asm volatile("pushl %0\n\tpopfl" : : "r"(flags) : "memory", "cc");
    if ((status & 0x30) != 0x30) return 0x36;
    std::uint8_t mode = (status >> 1) & 7;
    if (mode >= 6) mode -= 4;  // 6 and 7 are the same modes as 2 and 3
    return std::uint8_t(0x30 | mode << 1 | (status & 1));
}

}  // namespace

void startClock() {
    foundControl = readChannel0Control();
    portOut(pitControl, 0x34);  // channel 0, low then high byte, mode 2
    portOut(pitChannel0, 0);
    portOut(pitChannel0, 0);
    lastTicks = lowMemory32(biosTicks);
    startCounts = absoluteCounts();
}

void stopClock() {
    portOut(pitControl, foundControl);  // channel 0 as it was, with the BIOS's period
    portOut(pitChannel0, 0);
    portOut(pitChannel0, 0);
}

std::uint64_t clockCounts() {
    return absoluteCounts() - startCounts;
}

}  // namespace dos
