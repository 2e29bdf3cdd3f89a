// font.cpp: drawText. (Not yet written.)
#include "effects/font.h"

std::uint8_t glyphScratch[128];
void drawText(const char*, std::int16_t, std::int16_t) {}
