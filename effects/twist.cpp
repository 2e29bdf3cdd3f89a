// twist.cpp: the twist transition. (Not yet written.)
#include "effects/twist.h"

void twistShow() {}
