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
#include "effects/turn.h"
#include "platform/services.h"

namespace {

constexpr std::int16_t firstAngle = 45;

}  // namespace

void twistFrameReference(std::int16_t index) {
    const std::int16_t sine = sin128Table[index];
    const std::int16_t cosine = cos128Table[index];
    std::uint8_t* target = *backBuffer;
    // Row 199 is never computed; each product is floored on its own.
    for (std::int16_t y = 0; y < 199; ++y) {
        const std::int16_t dy = std::int16_t(y - 100);
        const std::int16_t rowFromDy = turnTerm(dy, cosine);
        const std::int16_t columnFromDy = turnTerm(dy, sine);
        for (std::int16_t x = 0; x < screenWidth; ++x) {
            const std::int16_t dx = std::int16_t(x - 160);
            const std::int16_t r = std::int16_t(turnTerm(dx, sine) + rowFromDy + 100);
            const std::int16_t q = std::int16_t(turnTerm(dx, cosine) + columnFromDy + 160);
            takeSourcePixel(target[y * screenWidth + x], workBuffer, r, q);
        }
    }
}

template <WordForm form>
void twistFrame(std::int16_t index) {
    const std::int16_t sine = sin128Table[index];
    const std::int16_t cosine = cos128Table[index];
    withTurnColumns<form>([&](TurnColumns& columns) {
        turnColumns(columns, sine, cosine, 1);
        takeRowsOf<form>(columns, 199, [&](int y) {
            const auto dy = std::int16_t(y - 100);
            return turnRow(columns, *backBuffer + y * screenWidth, workBuffer, turnTerm(dy, cosine) + 100,
                           turnTerm(dy, sine) + 160);
        });
    });
}

template void twistFrame<WordForm::registers32>(std::int16_t);
#ifndef NOCTURN_REGISTERS_32
template void twistFrame<WordForm::wideWords>(std::int16_t);
#endif

void twistShow() {
    twistShowFrom(0);
}

void twistShowFrom(int firstFrame) {
    if (firstFrame == 0) copyFrame(workBuffer, backBuffer);
    std::int16_t angle = std::int16_t(firstAngle + firstFrame);
    for (int frame = firstFrame; frame < twistFrames; ++frame) {
        twistFrame(std::int16_t(255 - angle));
        presentFrame();
        angle = std::int16_t(angle + 1);
        clearBackBuffer();
        if (keyPressed()) exitShow();
    }
}
