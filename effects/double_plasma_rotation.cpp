// double_plasma_rotation.cpp: the double plasma rotation. (Not yet written.)
#include "effects/double_plasma_rotation.h"

void doublePlasmaRotateShow() {}
