// render.h: a scanned-out picture as true colour, for every backend and capture.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/emulated/emulator.h"

namespace pc {

// Pixels are 0xFFRRGGBB, row-major from the top.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

// A DAC entry as 0xFFRRGGBB.
std::uint32_t dacColour(const ScanOut& picture, int entry);
// The DAC entry a text attribute's colour (0..15) shows through, as the attribute
// controller maps them in mode 3.
std::uint8_t textColourToDac(int colour);
// Whether the text cursor is lit in this refresh: the VGA blinks it at a 32nd of the
// refresh rate, 16 refreshes on, 16 off.
bool cursorLit(const ScanOut& picture);
// Whether two scanned-out pictures look the same on screen (the mode, the DAC, and the
// video memory or the text screen with its cursor).
bool samePicture(const ScanOut& a, const ScanOut& b);
// Graphics mode: 320x200, one pixel per byte of video memory. Text mode: 640x400,
// 80x25 cells of 8x16 pixels.
void renderPicture(const ScanOut& picture, RgbImage& image);
// Always 640x400: graphics pixels doubled in both directions, text cells as above.
void renderPicture640x400(const ScanOut& picture, RgbImage& image);
// Each DAC entry as red, green, blue bytes twice over (a doubled pixel), then 2 bytes
// of nothing: for the video encoder's input, made straight from video memory.
struct DoubledRgb {
    std::uint8_t pairs[256][8];
};
void doubledRgbOf(const ScanOut& picture, DoubledRgb& colours);
// A graphics picture at 640x400, as red, green, blue bytes into `out`: 768000 bytes
// and 2 spare ones, which the last pixel may write. Each doubled row is made once and
// stored twice.
void renderGraphicsRgb640x400(const ScanOut& picture, const DoubledRgb& colours, std::uint8_t* out);

}  // namespace pc
