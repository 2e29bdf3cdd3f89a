// textfont.h: the 8x16 font of the emulated text screen (code page 437 order,
// 16 bytes per glyph, top row first, most significant bit leftmost). Baked from
// assets/textfont.hex.
#pragma once

#include <cstdint>

extern const std::uint8_t textFont8x16[256 * 16];
