// twist.h: the twist transition of the logo and of the closing END.
#pragma once

#include <cstdint>

#include "effects/word_form.h"

// The frames twistShow presents.
constexpr int twistFrames = 211;

// twistFrames frames resampling the picture found in backBuffer, ending on the picture itself.
void twistShow();
// The same from frame firstFrame on, with workBuffer holding the source picture the
// first frame took: the show started again where a frame begins (twistShow is
// twistShowFrom(0)).
void twistShowFrom(int firstFrame);
// One frame of it: backBuffer resampled from workBuffer through the matrix of table
// index 0..255; pixels whose source lies outside the picture keep their value.
template <WordForm form = fastWordForm>
void twistFrame(std::int16_t index);
// The same frame computed pixel after pixel as the rule reads: the reference
// twistFrame is held to.
void twistFrameReference(std::int16_t index);
