// fire.cpp: the fire. (Not yet written.)
#include "effects/fire.h"

void fireFrame() {}
void firePropagate() {}
std::int16_t randomBelow(std::int16_t) { return 0; }
