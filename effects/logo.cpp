// logo.cpp: the logo scenes. (Not yet written.)
#include "effects/logo.h"

void showLogo() {}
void showLogoHalftone() {}
