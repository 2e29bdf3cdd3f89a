// logo.h: the group's logo, 160x100 at half the screen resolution.
#pragma once

#include <cstdint>

// Row-major, 160 bytes per row, palette entries 128..255 (baked from assets/logo.png).
extern const std::uint8_t logoPicture[160 * 100];

// The logo doubled to 2x2 blocks over all of backBuffer, then presented.
void showLogo();
// The logo on a checkerboard (pixels with x + y even), the rest untouched, then presented.
void showLogoHalftone();
