// plasma_rotation.h: the plasma rotation scene.
#pragma once

#include <cstdint>

#include "effects/word_form.h"

// The frames plasmaRotateShow presents.
constexpr int plasmaRotationFrames = 384;

// plasmaRotationFrames frames: a plasma field in workBuffer, shown turned about the screen centre.
void plasmaRotateShow();
// The same from frame firstFrame on, with workBuffer holding the field of the frame
// before: the show started again where a frame begins.
void plasmaRotateShowFrom(int firstFrame);
// One frame's turn: backBuffer rows 0..198 from workBuffer through [[cos, -sin],
// [sin, cos]] about (160, 100); a pixel whose source is not readable is not written.
template <WordForm form = fastWordForm>
void turnField(std::int16_t sine, std::int16_t cosine);
// The same turn computed pixel after pixel as the rule reads: the reference
// turnField is held to.
void turnFieldReference(std::int16_t sine, std::int16_t cosine);
