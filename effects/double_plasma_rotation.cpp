// double_plasma_rotation.cpp: the double plasma rotation.
//
// Each frame computes two plasma fields, the first into workBuffer and the second
// into extraBuffer (its row 199 zeroed), the feedback value running on from the one
// into the other. Both are sampled on the even grid through one matrix that mirrors
// them top to bottom and turns them counter-clockwise about the screen centre; the
// first lands on the even pixels of backBuffer, the second one row down and one
// column right, so the pixels with x + y odd stay 0. backBuffer is presented, then
// cleared. workBuffer's row 199 holds the starting picture's, copied at the start.
// Nothing survives from one call to the next.
#include "effects/double_plasma_rotation.h"

#include <cstring>

#include "display/video.h"
#include "effects/plasma.h"
#include "effects/turn.h"
#include "platform/services.h"

namespace {

constexpr int lastRow = 199 * screenWidth;
constexpr int oneDownOneRight = screenWidth + 1;

}  // namespace

// One pass over the grid of even (x, y), rows 0..198 and columns 0..318: each point
// samples field through [[cos, sin], [sin, -cos]] about (160, 100) and writes
// backBuffer at offset from itself. A point whose source lies outside the readable
// field writes nothing.
void sampleGridReference(const FrameBuffer* field, int offset, std::int16_t sine, std::int16_t cosine) {
    std::uint8_t* frame = *backBuffer + offset;
    for (std::int16_t y = 0; y < 199; y += 2) {
        std::int16_t dy = std::int16_t(y - 100);
        std::int16_t rowFromDy = turnTerm(dy, cosine);
        std::int16_t columnFromDy = turnTerm(dy, sine);
        for (std::int16_t x = 0; x < screenWidth; x += 2) {
            std::int16_t dx = std::int16_t(x - 160);
            std::int16_t r = std::int16_t(turnTerm(dx, sine) - rowFromDy + 100);
            std::int16_t q = std::int16_t(turnTerm(dx, cosine) + columnFromDy + 160);
            takeSourcePixel(frame[y * screenWidth + x], field, r, q);
        }
    }
}

template <WordForm form>
void sampleGrids(const FrameBuffer* first, const FrameBuffer* second, std::int16_t sine, std::int16_t cosine) {
    withTurnColumns<form>([&](TurnColumns& columns) {
        turnColumns(columns, sine, cosine, 2);
        // Row n of the pass: the first field's points of grid row n / 2, or the second's.
        // Both fields of a grid row read through the same columns with the same run.
        takeRowsOf<form>(columns, 200, [&](int n) {
            const int y = n / 2 * 2;
            const auto dy = std::int16_t(y - 100);
            std::uint8_t* target = *backBuffer + y * screenWidth + (n % 2 ? oneDownOneRight : 0);
            return turnRow(columns, target, n % 2 ? second : first, 100 - turnTerm(dy, cosine),
                           turnTerm(dy, sine) + 160);
        });
    });
}

template void sampleGrids<WordForm::registers32>(const FrameBuffer*, const FrameBuffer*, std::int16_t, std::int16_t);
#ifndef NOCTURN_REGISTERS_32
template void sampleGrids<WordForm::wideWords>(const FrameBuffer*, const FrameBuffer*, std::int16_t, std::int16_t);
#endif

void doublePlasmaRotateShow() {
    doublePlasmaRotateShowFrom(0);
}

void doublePlasmaRotateShowFrom(int firstFrame) {
    std::int16_t angle = 0;
    if (firstFrame == 0) copyFrame(workBuffer, backBuffer);
    // The second field is the last one written in a frame: its last pixel is the feedback.
    std::uint8_t p = firstFrame == 0 ? 32 : fieldFeedback(extraBuffer);
    std::int16_t u1 = 255;
    std::int16_t t1 = 0;
    std::int16_t u2 = 255;
    std::int16_t t2 = 0;
    for (int frame = 0; frame < firstFrame; ++frame) {
        stepAngle(angle);
        stepPhases(u1, t1, 3);
        u2 = std::int16_t((u2 + 1) & 255);
        t2 = std::int16_t((t2 - 6) & 255);
    }
    for (int frame = firstFrame; frame < doublePlasmaRotationFrames; ++frame) {
        plasmaField(workBuffer, u1, t1, p);
        plasmaField(extraBuffer, u2, t2, p);
        std::memset(*extraBuffer + lastRow, 0, screenWidth);
        std::int16_t sine, cosine;
        turnFactors(angle, sine, cosine);
        sampleGrids(workBuffer, extraBuffer, sine, cosine);
        presentFrame();
        stepAngle(angle);
        clearBackBuffer();
        stepPhases(u1, t1, 3);
        u2 = std::int16_t((u2 + 1) & 255);
        t2 = std::int16_t((t2 - 6) & 255);
        if (keyPressed()) exitShow();
    }
}
