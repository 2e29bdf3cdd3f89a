// font.h: the 32-glyph caption font and drawText.
#pragma once

#include <cstdint>

// 32 glyphs of 16 rows of 8 pixels, palette indices (baked from assets/glyphs.txt).
extern const std::uint8_t glyphTable[32 * 128];
// The cell drawText copies the current character's glyph into.
extern std::uint8_t glyphScratch[128];

// Draws a zero-terminated text into backBuffer, top-left of the first cell at (x, y);
// clipped per pixel at columns 0 and 319, not clipped vertically (y must be 0..184).
void drawText(const char* text, std::int16_t x, std::int16_t y);
// The same, character after character and pixel after pixel as the rule reads: the
// reference drawText is held to.
void drawTextReference(const char* text, std::int16_t x, std::int16_t y);
