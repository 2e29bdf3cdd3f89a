// render.h: a scanned-out picture as true colour, for every backend and capture.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/emulator.h"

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
// A text cell is 9 dots wide, as a VGA draws mode 3: the font's 8 columns, then a
// ninth that is blank but for the line-drawing characters C0h to DFh, which repeat
// their eighth column there (so their lines join the next cell's).
constexpr int textCellWidth = 9;
// One scan line of a cell: the glyph's row of 8 dots (bit 7 the leftmost) as the 9
// dots the VGA shows, bit 8 the leftmost.
int textCellDots(std::uint8_t code, std::uint8_t glyphRow);
// Graphics mode: 320x200, one pixel per byte of video memory. Text mode: 720x400,
// 80x25 cells of 9x16 dots. Both fill a 4:3 screen.
void renderPicture(const ScanOut& picture, RgbImage& image);
// Always 640x400, for the video encoder: graphics pixels doubled in both directions;
// the text screen at 720x400 as above, narrowed to 640 (each 9-dot cell into 8 pixels,
// each the average of the dots it covers).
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
