// test_plasma_watch.h: sees each frame of a plasma scene routine as it is presented.
//
// The headless machine holds every present until one refresh after the one before,
// and the refresh it scans out during that hold falls before the copy into video
// memory. In that scan-out backBuffer therefore holds the frame about to be
// presented, numbered by presentCount(), and workBuffer and extraBuffer the fields it
// was sampled from. One present before the routine starts arms the hold for the
// routine's frame 0 as well.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "effects/plasma.h"
#include "support.h"

namespace test {

using Pixels = std::array<std::uint8_t, 64000>;

inline Pixels pixelsOf(const FrameBuffer* buffer) {
    Pixels pixels;
    std::copy(*buffer, *buffer + 64000, pixels.begin());
    return pixels;
}

inline std::uint8_t at(const Pixels& pixels, int x, int y) {
    return pixels[y * 320 + x];
}

// Calls onFrame(k) once for every frame k the routine presents, while the buffers hold
// that frame; returns the number of frames presented. With keyFrame >= 0 a keystroke
// waits from that frame's present on, and the run ends the way the show ends (the
// buffers are released; the farewell's refreshes are not frames).
inline int watchFrames(void (*routine)(), const std::function<void(int)>& onFrame, int keyFrame = -1) {
    presentFrame();
    const std::int64_t base = pc::presentCount();
    std::int64_t seen = -1;
    pc::setScanOutSink([&](const pc::ScanOut&) {
        std::int64_t frame = pc::presentCount() - base;
        if (frame == seen || (keyFrame >= 0 && frame > keyFrame)) return;
        seen = frame;
        onFrame(int(frame));
        if (frame == keyFrame) pc::pressKey();
    });
    try {
        routine();
    } catch (const pc::ProcessExit&) {
    }
    pc::setScanOutSink(nullptr);
    return int(pc::presentCount() - base);
}

// Plasma fields computed one after the other through one feedback value that
// starts at 32, as a scene carries it from field to field and frame to frame.
struct FieldChain {
    std::uint8_t p = 32;
    FrameBuffer field{};
    // The next field in the chain for phases u and t.
    const FrameBuffer* next(int u, int t) {
        plasmaField(&field, std::int16_t(u), std::int16_t(t), p);
        return &field;
    }
};

// Whether rows 0..198 of two buffers agree (the rows a field writes).
inline bool sameFieldRows(const FrameBuffer* a, const FrameBuffer* b) {
    return std::equal(*a, *a + 199 * 320, *b);
}

// A picture no field can produce: odd values everywhere, different from pixel to pixel
// along each row and column.
inline void fillWithOddMarkers(FrameBuffer* buffer) {
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) (*buffer)[y * 320 + x] = std::uint8_t(2 * (7 * x + 3 * y) + 1);
}

}  // namespace test
