// vga.cpp: the emulated VGA adapter and its video BIOS: the mode set, the DAC with
// its index registers, the input status register with the vertical retrace, and the
// presents' pacing and record; the 64 KB graphics window is machine.cpp's.
#include <algorithm>
#include <cstring>

#include "pc/state.h"
#include "platform/machine.h"

namespace pc {

// The mode 3 colours of a VGA: the 64 EGA colours in DAC entries 0 to 63.
void loadTextColours() {
    machine.dac.entries.fill(0);
    for (int i = 0; i < 64; ++i) {
        auto level = [i](int high, int low) { return std::uint8_t(((i >> high) & 1) * 42 + ((i >> low) & 1) * 21); };
        machine.dac.entries[i * 3 + 0] = level(2, 5);
        machine.dac.entries[i * 3 + 1] = level(1, 4);
        machine.dac.entries[i * 3 + 2] = level(0, 3);
    }
}

// The mode 13h colours the BIOS loads: the sixteen standard colours and a grey ramp;
// the show replaces them with its own palette before anything is drawn.
void loadGraphicsColours() {
    static const std::uint8_t standard[16][3] = {
        {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
        {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
        {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    static const std::uint8_t greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    machine.dac.entries.fill(0);
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 3; ++c) machine.dac.entries[i * 3 + c] = standard[i][c];
        for (int c = 0; c < 3; ++c) machine.dac.entries[(16 + i) * 3 + c] = greys[i];
    }
}

// ---- The input status register --------------------------------------------------------
// Time is cut into alternating spans: retrace [start, end) and display [end, next start).
// Span 2k is the retrace of refresh k, span 2k + 1 the display after it.

namespace {

std::int64_t spanOf(std::int64_t time) {
    std::int64_t shifted = time - retraceBegin;
    std::int64_t refresh = shifted >= 0 ? shifted / ticksPerRefresh : (shifted - ticksPerRefresh + 1) / ticksPerRefresh;
    std::int64_t offset = shifted - refresh * ticksPerRefresh;
    return 2 * refresh + (offset < retraceFinish - retraceBegin ? 0 : 1);
}

std::int64_t spanEnd(std::int64_t span) {
    std::int64_t refresh = span >= 0 ? span / 2 : (span - 1) / 2;
    bool retrace = span - 2 * refresh == 0;
    return retrace ? refresh * ticksPerRefresh + retraceFinish : (refresh + 1) * ticksPerRefresh + retraceBegin;
}

}  // namespace

// Bit 3 is set during the vertical retrace. A second read within the span of the
// previous one could only repeat its value, so instead of letting the caller spin,
// the read waits for the span to end and reports the new state: a polling loop sees
// the same values at the same moments as on the real adapter, without burning a core
// in the window or stalling the virtual clock headless.
std::uint8_t readInputStatus() {
    std::int64_t span = spanOf(now());
    if (machine.statusReadBefore && span == machine.statusSpan) {
        // The read completes at the boundary: a retrace lasts only 64 us, and a poller
        // on the adapter never misses one.
        sleepUntil(spanEnd(span));
        ++span;
    }
    machine.statusReadBefore = true;
    machine.statusSpan = span;
    return (span % 2 == 0) ? 0x08 : 0x00;
}

}  // namespace pc

using pc::machine;

// ---- Video BIOS and VGA adapter ----------------------------------------------------------

void biosSetVideoMode(std::uint8_t mode) {
    pc::sync();
    // The screen is cleared; the terminal's copy starts a new line instead.
    if (machine.setup.mirrorConsole && machine.console.size() >= pc::consoleMirrored) pc::consoleMirrorEndLine();
    machine.mode = mode;
    if (mode == 0x13) {
        std::memset(videoSegmentA000, 0, sizeof videoSegmentA000);
        pc::loadGraphicsColours();
    } else {
        machine.mode = 3;
        machine.text.clear();
        pc::loadTextColours();
    }
    machine.dac.writeComponent = machine.dac.readComponent = 0;
}

void biosSetDacBlock(std::uint8_t first, std::uint16_t count, const std::uint8_t* table) {
    pc::sync();
    for (int i = 0; i < count && first + i < 256; ++i)
        for (int c = 0; c < 3; ++c) machine.dac.entries[(first + i) * 3 + c] = table[i * 3 + c] & 63;
}

void portWrite(std::uint16_t port, std::uint8_t value) {
    pc::sync();
    pc::Dac& dac = machine.dac;
    switch (port) {
        case 0x3C7:  // DAC read index
            dac.readIndex = value;
            dac.readComponent = 0;
            break;
        case 0x3C8:  // DAC write index
            dac.writeIndex = value;
            dac.writeComponent = 0;
            break;
        case 0x3C9:  // DAC data: the entry changes once its third component is written
            dac.pending[dac.writeComponent++] = value & 63;
            if (dac.writeComponent == 3) {
                std::copy(dac.pending.begin(), dac.pending.end(), dac.entries.begin() + dac.writeIndex * 3);
                dac.writeComponent = 0;
                ++dac.writeIndex;
            }
            break;
        default:
            break;
    }
}

std::uint8_t portRead(std::uint16_t port) {
    pc::sync();
    pc::Dac& dac = machine.dac;
    switch (port) {
        case 0x3C8:
            return dac.writeIndex;
        case 0x3C9: {
            std::uint8_t value = dac.entries[dac.readIndex * 3 + dac.readComponent++];
            if (dac.readComponent == 3) {
                dac.readComponent = 0;
                ++dac.readIndex;
            }
            return value;
        }
        case 0x3DA:
            return pc::readInputStatus();
        default:
            return 0xFF;
    }
}

void videoPresentBegin() {
    pc::sync();
    std::int64_t time = pc::now();
    std::int64_t mark = machine.holdFrom + pc::ticksPerRefresh;
    if (!machine.setup.paceFree && machine.presents > 0 && time < mark) {
        pc::sleepUntil(mark);
        time = pc::now();
        // A real-time sleep may overshoot the mark; counting the next hold from the
        // mark keeps the overshoots from adding up until a refresh is lost.
        machine.holdFrom = mark;
    } else {
        machine.holdFrom = time;
    }
    machine.lastPresentTime = time;
}

void videoPresentEnd() {
    if (machine.setup.recorder)
        machine.setup.recorder->present(machine.presents, machine.lastPresentTime, videoSegmentA000,
                                        machine.dac.entries.data());
    ++machine.presents;
    pc::hooks().presented(machine.presents, machine.lastPresentTime);
}
