// render.cpp: a scanned-out picture as true colour. Colours come from the DAC
// through dacTo8 only.
#include "platform/emulated/render.h"

#include "platform/emulated/colour.h"
#include "platform/emulated/textfont.h"

namespace pc {

// Turns a scanned-out picture into 0xFFRRGGBB pixels. Mode 0x13 looks up each video memory byte in
// a table of 256 colours built from the DAC once per picture; every other mode goes to renderText,
// which draws character cells from the font. The renderers set the image's size themselves, so one
// RgbImage can be reused across modes. samePicture compares the inputs they draw from, so a new
// input here belongs there too.
std::uint32_t dacColour(const ScanOut& picture, int entry) {
    const std::uint8_t* rgb = &picture.dac[entry * 3];
    return 0xFF000000u | std::uint32_t(dacTo8(rgb[0])) << 16 | std::uint32_t(dacTo8(rgb[1])) << 8 | dacTo8(rgb[2]);
}

namespace {

// The cursor of mode 3: an underline on scan lines 13 and 14 of the cell, in the
// cell's foreground colour.
constexpr int cursorTop = 13;
// renderText tests both lines by equality, so moving them apart gives two separate lines, not a
// thicker cursor.
constexpr int cursorBottom = 14;

// Cell 0x1F41 is code 0x41, whose glyph starts at font byte 1040, in foreground 15 on background
// 1. Attribute bit 7 is ignored, so backgrounds stay within 0 to 7.
void renderText(const ScanOut& picture, RgbImage& image) {
    bool lit = cursorLit(picture);
    image.width = textColumns * 8;
    image.height = textRows * 16;
    image.pixels.resize(size_t(image.width) * image.height);
    for (int row = 0; row < textRows; ++row) {
        for (int column = 0; column < textColumns; ++column) {
            std::uint16_t cell = picture.text[row * textColumns + column];
            std::uint8_t code = cell & 0xFF, attribute = cell >> 8;
            std::uint32_t foreground = dacColour(picture, textColourToDac(attribute & 15));
            std::uint32_t background = dacColour(picture, textColourToDac((attribute >> 4) & 7));
            bool cursorHere = lit && row == picture.cursorRow && column == picture.cursorColumn;
            for (int y = 0; y < 16; ++y) {
                std::uint8_t bits = textFont8x16[code * 16 + y];
                if (cursorHere && (y == cursorTop || y == cursorBottom)) bits = 0xFF;
                std::uint32_t* out = &image.pixels[size_t(row * 16 + y) * image.width + column * 8];
                for (int x = 0; x < 8; ++x) out[x] = (bits & (0x80 >> x)) ? foreground : background;
            }
        }
    }
}

}  // namespace

// Refreshes 0 to 15 are lit, 16 to 31 dark, and 32 is lit again.
bool cursorLit(const ScanOut& picture) {
    return picture.mode != 0x13 && (picture.refresh & 16) == 0;
}

// The refresh count matters only through cursorLit, so text pictures within one blink phase can
// match.
bool samePicture(const ScanOut& a, const ScanOut& b) {
    if (a.mode != b.mode || a.dac != b.dac) return false;
    if (a.mode == 0x13) return a.vram == b.vram;
    return a.text == b.text && cursorLit(a) == cursorLit(b) && a.cursorRow == b.cursorRow &&
           a.cursorColumn == b.cursorColumn;
}

// The mask keeps the index inside the table: 6 gives 20, 15 gives 63, and 16 wraps to 0.
std::uint8_t textColourToDac(int colour) {
    static const std::uint8_t map[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
    return map[colour & 15];
}

void renderPicture(const ScanOut& picture, RgbImage& image) {
    if (picture.mode != 0x13) return renderText(picture, image);
    image.width = 320;
    image.height = 200;
    image.pixels.resize(64000);
    std::uint32_t colours[256];
    for (int i = 0; i < 256; ++i) colours[i] = dacColour(picture, i);
    for (int i = 0; i < 64000; ++i) image.pixels[i] = colours[picture.vram[i]];
}

// Halving both coordinates does the doubling: output pixel x 5, y 3 reads vram[322]. Text already
// fills 640x400.
void renderPicture640x400(const ScanOut& picture, RgbImage& image) {
    if (picture.mode != 0x13) return renderText(picture, image);
    image.width = 640;
    image.height = 400;
    image.pixels.resize(640 * 400);
    std::uint32_t colours[256];
    for (int i = 0; i < 256; ++i) colours[i] = dacColour(picture, i);
    for (int y = 0; y < 400; ++y) {
        const std::uint8_t* source = &picture.vram[(y / 2) * 320];
        std::uint32_t* out = &image.pixels[size_t(y) * 640];
        for (int x = 0; x < 640; ++x) out[x] = colours[source[x / 2]];
    }
}

}  // namespace pc
