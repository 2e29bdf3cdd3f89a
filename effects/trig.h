// trig.h: sine and cosine over a 256-step circle, as integers.
#pragma once

#include <cstdint>

// 8 sin, truncated toward zero: -7..7 (the plasma fields).
extern std::int16_t sin8Table[256];
// 128 sin, truncated toward zero: -127..127 (rotation factors, 7 fractional bits).
extern std::int16_t sin128Table[256];
// 128 cos, truncated toward zero: -127..128 (rotation factors, 7 fractional bits).
extern std::int16_t cos128Table[256];

// Fills the three tables; called once at start-up.
void buildTrigTables();
