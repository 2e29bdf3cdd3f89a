// plasma_rotation.cpp: the plasma rotation.
//
// Each frame computes a plasma field into workBuffer, its phases three times as fast
// as the plasma scene's, and draws it into backBuffer turned clockwise about the
// screen centre by one more table step than the frame before; backBuffer is presented
// and then cleared. workBuffer's row 199, which the field never writes but the turn
// reads, holds the starting picture's row 199 copied at the start. Nothing survives
// from one call to the next.
#include "effects/plasma_rotation.h"

#include "display/video.h"
#include "effects/plasma.h"
#include "effects/turn.h"
#include "platform/services.h"

// backBuffer rows 0..198 from workBuffer through [[cos, -sin], [sin, cos]] about
// (160, 100). A pixel whose source lies outside the readable field is not written.
void turnFieldReference(std::int16_t sine, std::int16_t cosine) {
    std::uint8_t* frame = *backBuffer;
    for (std::int16_t y = 0; y < 199; ++y) {
        std::int16_t dy = std::int16_t(y - 100);
        std::int16_t rowFromDy = turnTerm(dy, cosine);
        std::int16_t columnFromDy = turnTerm(dy, sine);
        for (std::int16_t x = 0; x < screenWidth; ++x) {
            std::int16_t dx = std::int16_t(x - 160);
            std::int16_t r = std::int16_t(turnTerm(dx, sine) + rowFromDy + 100);
            std::int16_t q = std::int16_t(turnTerm(dx, cosine) - columnFromDy + 160);
            takeSourcePixel(frame[y * screenWidth + x], workBuffer, r, q);
        }
    }
}

template <WordForm form>
void turnField(std::int16_t sine, std::int16_t cosine) {
    withTurnColumns<form>([&](TurnColumns& columns) {
        turnColumns(columns, sine, cosine, 1);
        takeRowsOf<form>(columns, 199, [&](int y) {
            const auto dy = std::int16_t(y - 100);
            return turnRow(columns, *backBuffer + y * screenWidth, workBuffer, turnTerm(dy, cosine) + 100,
                           160 - turnTerm(dy, sine));
        });
    });
}

template void turnField<WordForm::registers32>(std::int16_t, std::int16_t);
#ifndef NOCTURN_REGISTERS_32
template void turnField<WordForm::wideWords>(std::int16_t, std::int16_t);
#endif

void plasmaRotateShow() {
    plasmaRotateShowFrom(0);
}

void plasmaRotateShowFrom(int firstFrame) {
    std::int16_t angle = 0;
    if (firstFrame == 0) copyFrame(workBuffer, backBuffer);
    std::uint8_t p = firstFrame == 0 ? 32 : fieldFeedback(workBuffer);
    std::int16_t u = 255;
    std::int16_t t = 0;
    for (int frame = 0; frame < firstFrame; ++frame) {
        stepAngle(angle);
        stepPhases(u, t, 3);
    }
    for (int frame = firstFrame; frame < plasmaRotationFrames; ++frame) {
        plasmaField(workBuffer, u, t, p);
        std::int16_t sine, cosine;
        turnFactors(angle, sine, cosine);
        turnField(sine, cosine);
        presentFrame();
        stepAngle(angle);
        clearBackBuffer();
        stepPhases(u, t, 3);
        if (keyPressed()) exitShow();
    }
}
