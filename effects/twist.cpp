// twist.cpp: the twist transition of the logo and of the closing END.
//
// Copies the picture found in backBuffer into workBuffer once, then for 211 frames
// resamples workBuffer into backBuffer through [[cos, sin], [sin, cos]] / 128, the
// table index falling from 210 to 0 (the identity), and presents each frame without
// waiting for the retrace. backBuffer is cleared after every present, so only the
// first frame shows the picture through the pixels whose source is out of bounds.
// No state survives a call: it ends with backBuffer all 0 and the picture in workBuffer.
#include "effects/twist.h"

#include "display/video.h"
#include "effects/trig.h"
#include "show/driver.h"

namespace {

constexpr int twistFrames = 211;
constexpr std::int16_t firstAngle = 45;

}  // namespace

void twistFrame(std::int16_t index) {
    const std::int16_t sin = sin128Table[index];
    const std::int16_t cos = cos128Table[index];
    const std::uint8_t* source = *workBuffer;
    std::uint8_t* target = *backBuffer;
    // Row 199 is never computed; each product is floored on its own.
    for (std::int16_t y = 0; y < 199; ++y) {
        const std::int16_t dy = std::int16_t(y - 100);
        const std::int16_t a = std::int16_t((dy * cos) >> 7);
        const std::int16_t b = std::int16_t((dy * sin) >> 7);
        for (std::int16_t x = 0; x < 320; ++x) {
            const std::int16_t dx = std::int16_t(x - 160);
            const std::int16_t r = std::int16_t(((dx * sin) >> 7) + a + 100);
            const std::int16_t q = std::int16_t(((dx * cos) >> 7) + b + 160);
            if (r >= 1 && r <= 199 && q >= 1 && q <= 319) target[y * 320 + x] = source[r * 320 + q];
        }
    }
}

void twistShow() {
    copyFrame(workBuffer, backBuffer);
    std::int16_t angle = firstAngle;
    for (int frame = 0; frame < twistFrames; ++frame) {
        twistFrame(std::int16_t(255 - angle));
        presentFrame();
        angle = std::int16_t(angle + 1);
        clearBackBuffer();
        if (keyPressed()) exitShow();
    }
}
