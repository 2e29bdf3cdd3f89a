// trig.cpp: the trigonometric tables. (Not yet written.)
#include "effects/trig.h"

std::int16_t sin8Table[256];
std::int16_t sin128Table[256];
std::int16_t cos128Table[256];
void buildTrigTables() {}
