// palettes.h: the show's two built-in palettes.
#pragma once

#include "display/video.h"

// The logo, the fire, the captions and the particles (baked from assets/showPalette.txt).
extern const Palette showPalette;
// A single triangle of blues for the plasmas.
extern const Palette plasmaPalette;
