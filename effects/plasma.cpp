// plasma.cpp: the plasma.
//
// Draws a full-screen field whose every pixel is a sum of four sin8Table entries,
// one of them looked up through the value of the pixel before it, so the pattern
// feeds back along the scan order. The scene writes rows 0..198 of backBuffer for
// 600 frames without clearing; row 199 keeps what it held. The feedback value
// belongs to the calling scene and runs on across rows and frames; plasmaField
// keeps nothing. Also here: the phase and turn steps both rotations use.
#include "effects/plasma.h"

#include "effects/trig.h"
#include "show/driver.h"

namespace {

constexpr int fieldRows = 199;  // rows 0..198; the field never writes row 199
constexpr int plasmaFrames = 600;

// The low byte of sin8Table[i mod 256] times 2 (or 4): the sum wraps in 8 bits.
inline std::uint8_t twice(int i) {
    return std::uint8_t(sin8Table[i & 255] << 1);
}

}  // namespace

void plasmaField(FrameBuffer* target, std::int16_t u, std::int16_t t, std::uint8_t& p) {
    std::uint8_t* pixels = *target;
    std::uint8_t v = p;
    for (int y = 0; y < fieldRows; ++y) {
        std::uint8_t rowTerm = std::uint8_t(sin8Table[(t + y) & 255] << 2);
        std::uint8_t* row = pixels + y * screenWidth;
        for (int x = 0; x < screenWidth; ++x) {
            v = std::uint8_t(twice(u + x) + twice(t + x) + rowTerm + twice(y + v));
            row[x] = v;
        }
    }
    p = v;
}

void plasmaShow() {
    std::uint8_t p = 32;
    std::int16_t u = 255;
    std::int16_t t = 0;
    for (int frame = 0; frame < plasmaFrames; ++frame) {
        plasmaField(backBuffer, u, t, p);
        presentFrame();
        stepPhases(u, t, 1);
        if (keyPressed()) exitShow();
    }
}

void stepPhases(std::int16_t& u, std::int16_t& t, std::int16_t step) {
    u = std::int16_t(u - step);
    if (u < 0) u = 255;
    t = std::int16_t(t + step);
    if (t > 255) t = 0;
}

void stepAngle(std::int16_t& angle) {
    angle = std::int16_t(angle + 1);
    if (angle > 255) angle = 0;
}

void turnFactors(std::int16_t angle, std::int16_t& sine, std::int16_t& cosine) {
    int index = (255 - angle) & 255;
    sine = sin128Table[index];
    cosine = cos128Table[index];
}
