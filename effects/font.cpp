// font.cpp: drawText, the captions in the 32-glyph font.
//
// Paints whole 8x16 cells into backBuffer, background included, clipped per pixel at
// columns 0 and 319 and not at all vertically. Reads glyphTable (baked from
// assets/glyphs.txt); keeps only glyphScratch, the cell of the current character.
#include "effects/font.h"

#include "display/video.h"

std::uint8_t glyphScratch[128];

namespace {

constexpr int glyphBytes = 128;
constexpr int glyphWidth = 8;
constexpr int glyphHeight = 16;

constexpr int glyphFullStop = 27;
constexpr int glyphExclamation = 28;
constexpr int glyphSix = 29;
constexpr int glyphFour = 30;
constexpr int glyphAUmlaut = 31;
constexpr std::uint8_t codeAUmlaut = 0x8E;  // Ä in code page 437

void copyGlyph(int glyph) {
    for (int k = 0; k < glyphBytes; ++k) glyphScratch[k] = glyphTable[glyph * glyphBytes + k];
}

// The blank first, then at most one of the comparisons matches.
void selectGlyph(std::uint8_t code) {
    copyGlyph(0);
    if (code >= 'A' && code <= 'Z') copyGlyph(code - 'A' + 1);
    if (code == '!') copyGlyph(glyphExclamation);
    if (code == '.') copyGlyph(glyphFullStop);
    if (code == '6') copyGlyph(glyphSix);
    if (code == '4') copyGlyph(glyphFour);
    if (code == codeAUmlaut) copyGlyph(glyphAUmlaut);
}

int textLength(const char* text) {
    int length = 0;
    while (text[length] != 0) ++length;
    return length;
}

}  // namespace

void drawText(const char* text, std::int16_t x, std::int16_t y) {
    std::uint8_t* b = *backBuffer;
    std::int16_t cellLeft = x;
    // The length is taken again before every character.
    for (int i = 0; i < textLength(text); ++i) {
        selectGlyph(std::uint8_t(text[i]));
        for (int r = 0; r < glyphHeight; ++r) {
            for (int j = 0; j < glyphWidth; ++j) {
                std::int16_t px = std::int16_t(cellLeft + j);
                if (px >= 0 && px < screenWidth)
                    b[(y + r) * screenWidth + px] = glyphScratch[r * glyphWidth + j];
            }
        }
        cellLeft = std::int16_t(cellLeft + glyphWidth);
    }
}
