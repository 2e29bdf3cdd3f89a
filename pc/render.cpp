// render.cpp: a scanned-out picture as true colour. Colours come from the DAC
// through dacTo8 only.
#include "pc/render.h"

#include <bit>
#include <cstring>

#include "pc/colour.h"
#include "pc/textfont.h"

namespace pc {

std::uint32_t dacColour(const ScanOut& picture, int entry) {
    const std::uint8_t* rgb = &picture.dac[entry * 3];
    return 0xFF000000u | std::uint32_t(dacTo8(rgb[0])) << 16 | std::uint32_t(dacTo8(rgb[1])) << 8 | dacTo8(rgb[2]);
}

namespace {

// The cursor of mode 3: an underline on scan lines 13 and 14 of the cell, in the
// cell's foreground colour, across all nine dots.
constexpr int cursorTop = 13;
constexpr int cursorBottom = 14;

void renderText(const ScanOut& picture, RgbImage& image) {
    bool lit = cursorLit(picture);
    image.width = textColumns * textCellWidth;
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
                std::uint16_t dots = std::uint16_t(textCellDots(code, textFont8x16[code * 16 + y]));
                if (cursorHere && (y == cursorTop || y == cursorBottom)) dots = 0x1FF;
                std::uint32_t* out = &image.pixels[size_t(row * 16 + y) * image.width + column * textCellWidth];
                for (int x = 0; x < textCellWidth; ++x) out[x] = (dots & (0x100 >> x)) ? foreground : background;
            }
        }
    }
}

// The 720 columns of the text screen in 640: each cell's 9 dots into 8 pixels, each
// pixel the average of the 9/8 of a dot it covers (pixel k of a cell: 8 - k parts of
// dot k and k + 1 parts of dot k + 1), so both screens fill the same 4:3 frame.
void narrowText(const RgbImage& text, RgbImage& image) {
    image.width = textColumns * 8;
    image.height = text.height;
    image.pixels.resize(size_t(image.width) * image.height);
    for (int y = 0; y < text.height; ++y) {
        const std::uint32_t* in = &text.pixels[size_t(y) * text.width];
        std::uint32_t* out = &image.pixels[size_t(y) * image.width];
        for (int cell = 0; cell < textColumns; ++cell, in += textCellWidth, out += 8) {
            for (int k = 0; k < 8; ++k) {
                std::uint32_t a = in[k], b = in[k + 1], mixed = 0xFF000000u;
                for (int shift = 0; shift < 24; shift += 8) {
                    std::uint32_t part = ((a >> shift & 0xFF) * std::uint32_t(8 - k) +
                                          (b >> shift & 0xFF) * std::uint32_t(k + 1) + 4) / 9;
                    mixed |= part << shift;
                }
                out[k] = mixed;
            }
        }
    }
}

}  // namespace

int textCellDots(std::uint8_t code, std::uint8_t glyphRow) {
    int ninth = code >= 0xC0 && code <= 0xDF ? glyphRow & 1 : 0;
    return glyphRow << 1 | ninth;
}

bool cursorLit(const ScanOut& picture) {
    return picture.mode != 0x13 && (picture.refresh & 16) == 0;
}

bool samePicture(const ScanOut& a, const ScanOut& b) {
    if (a.mode != b.mode || a.dac != b.dac) return false;
    if (a.mode == 0x13) return a.vram == b.vram;
    return a.text == b.text && cursorLit(a) == cursorLit(b) && a.cursorRow == b.cursorRow &&
           a.cursorColumn == b.cursorColumn;
}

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

void renderPicture640x400(const ScanOut& picture, RgbImage& image) {
    if (picture.mode != 0x13) {
        RgbImage text;
        renderText(picture, text);
        return narrowText(text, image);
    }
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

void doubledRgbOf(const ScanOut& picture, DoubledRgb& colours) {
    for (int i = 0; i < 256; ++i) {
        std::uint32_t colour = dacColour(picture, i);
        std::uint8_t* pair = colours.pairs[i];
        for (int k = 0; k < 2; ++k) {
            pair[3 * k + 0] = std::uint8_t(colour >> 16);
            pair[3 * k + 1] = std::uint8_t(colour >> 8);
            pair[3 * k + 2] = std::uint8_t(colour);
        }
        pair[6] = pair[7] = 0;
    }
}

void renderGraphicsRgb640x400(const ScanOut& picture, const DoubledRgb& colours, std::uint8_t* out) {
    constexpr std::size_t rowBytes = 640 * 3;
    for (int y = 0; y < 200; ++y) {
        const std::uint8_t* source = &picture.vram[std::size_t(y) * 320];
        std::uint8_t* row = out + std::size_t(2 * y) * rowBytes;
        if constexpr (std::endian::native == std::endian::little) {
            // Four doubled pixels (24 bytes) in three 8-byte stores, into both rows at
            // once. Each word is stored on its own: words gathered in an array and
            // copied together would be read back at once, before their stores are done.
            for (int x = 0; x < 320; x += 4) {
                std::uint64_t p[4];
                for (int k = 0; k < 4; ++k) std::memcpy(&p[k], colours.pairs[source[x + k]], 8);
                const std::uint64_t words[3] = {p[0] | p[1] << 48, p[1] >> 16 | p[2] << 32, p[2] >> 32 | p[3] << 16};
                for (int k = 0; k < 3; ++k) {
                    std::memcpy(row + x * 6 + k * 8, &words[k], 8);
                    std::memcpy(row + rowBytes + x * 6 + k * 8, &words[k], 8);
                }
            }
        } else {
            // One store per doubled pixel: its 6 bytes and 2 that the next one
            // overwrites (the row's last runs into the copy of the row, made after it).
            for (int x = 0; x < 320; ++x) std::memcpy(row + x * 6, colours.pairs[source[x]], 8);
            std::memcpy(row + rowBytes, row, rowBytes);
        }
    }
}

}  // namespace pc
