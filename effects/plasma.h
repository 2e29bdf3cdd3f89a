// plasma.h: the plasma field rule and the plasma scene.
#pragma once

#include <cstdint>

#include "display/video.h"

// Fills rows 0..198 of target from phases u and t; p carries the feedback value in
// and out (the last pixel written).
void plasmaField(FrameBuffer* target, std::int16_t u, std::int16_t t, std::uint8_t& p);
// The plasma scene: 600 frames on backBuffer.
void plasmaShow();
