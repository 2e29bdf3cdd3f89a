// plasma.cpp: the plasma. (Not yet written.)
#include "effects/plasma.h"

void plasmaField(FrameBuffer*, std::int16_t, std::int16_t, std::uint8_t&) {}
void plasmaShow() {}
