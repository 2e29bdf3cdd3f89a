// plasma_rotation.cpp: the plasma rotation. (Not yet written.)
#include "effects/plasma_rotation.h"

void plasmaRotateShow() {}
