// double_plasma_rotation.h: the double plasma rotation scene.
#pragma once

#include <cstdint>

#include "display/video.h"
#include "effects/word_form.h"

// The frames doublePlasmaRotateShow presents.
constexpr int doublePlasmaRotationFrames = 384;

// doublePlasmaRotationFrames frames: two plasma fields, mirrored and turned, interleaved
// as a checkerboard.
void doublePlasmaRotateShow();
// The same from frame firstFrame on, with both fields of the frame before in workBuffer
// and extraBuffer: the show started again where a frame begins.
void doublePlasmaRotateShowFrom(int firstFrame);
// One pass over the grid of even (x, y), rows 0..198 and columns 0..318: each point
// samples field through [[cos, sin], [sin, -cos]] about (160, 100) and writes
// backBuffer at offset from itself, where its source is readable.
void sampleGridReference(const FrameBuffer* field, int offset, std::int16_t sine, std::int16_t cosine);
// Both fields' grids at once, as sampleGridReference(first, 0, ...) and then
// sampleGridReference(second, 321, ...): the second one row down and one column right.
template <WordForm form = fastWordForm>
void sampleGrids(const FrameBuffer* first, const FrameBuffer* second, std::int16_t sine, std::int16_t cosine);
