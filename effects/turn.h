// turn.h: the arithmetic of the twist and the plasma rotations: a picture resampled
// through a 2x2 matrix of table factors with 7 fractional bits about (160, 100).
#pragma once

#include <cstdint>

#include "display/video.h"

// One term of a turned coordinate: the product floored to whole pixels on its own.
inline std::int16_t turnTerm(std::int16_t distance, std::int16_t factor) {
    return std::int16_t((distance * factor) >> 7);
}

// A turn's read: pixel takes the source's pixel in row r, column q when that lies in
// rows 1..199 and columns 1..319 (not row 0, not column 0); otherwise it is left alone.
inline void takeSourcePixel(std::uint8_t& pixel, const FrameBuffer* source, std::int16_t r, std::int16_t q) {
    if (r >= 1 && r <= 199 && q >= 1 && q <= 319) pixel = (*source)[r * screenWidth + q];
}
