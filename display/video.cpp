// video.cpp: the display device and the frame buffers.
//
// Mode set and palette load go through the video BIOS, single DAC entries through
// the DAC's ports, the retrace through the input status register. The copies move
// whole frames; none of them touches a buffer's spare byte.
#include "display/video.h"

#include <cstring>

#include "platform/machine.h"

FrameBuffer* backBuffer = nullptr;
FrameBuffer* workBuffer = nullptr;
FrameBuffer* extraBuffer = nullptr;

std::uint8_t* const vgaMemory = videoSegmentA000;

namespace {

constexpr std::uint16_t dacReadIndexPort = 0x3C7;
constexpr std::uint16_t dacWriteIndexPort = 0x3C8;
constexpr std::uint16_t dacDataPort = 0x3C9;
constexpr std::uint16_t inputStatusPort = 0x3DA;
constexpr std::uint8_t verticalRetraceBit = 0x08;

}  // namespace

void setVideoMode(std::uint16_t mode) {
    biosSetVideoMode(std::uint8_t(mode & 0xFF));
}

void clearScreen() {
    // 16000 four-byte stores from offset 0; the memory beyond 64000 is left alone.
    std::memset(vgaMemory, 0, framePixels);
}

void waitRetrace() {
    while (!(portRead(inputStatusPort) & verticalRetraceBit)) {
    }
    while (portRead(inputStatusPort) & verticalRetraceBit) {
    }
}

void setPalette(const Palette* palette) {
    biosSetDacBlock(0, 256, *palette);
}

void readDacEntry(std::uint8_t index, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) {
    portWrite(dacReadIndexPort, index);
    red = portRead(dacDataPort);
    green = portRead(dacDataPort);
    blue = portRead(dacDataPort);
}

void writeDacEntry(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    portWrite(dacWriteIndexPort, index);
    portWrite(dacDataPort, red);
    portWrite(dacDataPort, green);
    portWrite(dacDataPort, blue);
}

void fillDwords(void* target, std::uint32_t value, int count) {
#if defined(__i386__) && defined(__GNUC__)
    auto* p = static_cast<std::uint32_t*>(target);
    for (; count & 7; --count) *p++ = value;
    if (count == 0) return;
    asm volatile(
        "1:\n\t"
        "movl %[value], (%[p])\n\t"
        "movl %[value], 4(%[p])\n\t"
        "movl %[value], 8(%[p])\n\t"
        "movl %[value], 12(%[p])\n\t"
        "movl %[value], 16(%[p])\n\t"
        "movl %[value], 20(%[p])\n\t"
        "movl %[value], 24(%[p])\n\t"
        "movl %[value], 28(%[p])\n\t"
        "addl $32, %[p]\n\t"
        "subl $8, %[count]\n\t"
        "jne 1b"
        : [p] "+r"(p), [count] "+r"(count)
        : [value] "r"(value)
        : "cc", "memory");
#else
    auto* bytes = static_cast<std::uint8_t*>(target);
    for (int k = 0; k < count; ++k) std::memcpy(bytes + 4 * k, &value, 4);
#endif
}

// One fill of the 64000 pixels (on DOS four bytes a store); the spare byte stays.
void clearBackBuffer() {
    fillDwords(*backBuffer, 0, framePixels / 4);
}

// One copy, four bytes a move (on DOS `rep movsl`: a loop of moves costs the ET4000/W32p
// and the S3 805 0.1 ms more a present in 86Box, though it saves the Trio64 0.3 ms).
void presentFrame() {
    videoPresentBegin();
    std::memcpy(vgaMemory, *backBuffer, framePixels);
    videoPresentEnd();
}

void copyFrame(FrameBuffer* destination, const FrameBuffer* source) {
    std::memcpy(*destination, *source, framePixels);
}
