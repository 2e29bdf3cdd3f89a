// font.cpp: drawText, the captions in the 32-glyph font.
//
// Paints whole 8x16 cells into backBuffer, background included, clipped per pixel at
// columns 0 and 319 and not at all vertically. Reads glyphTable (baked from
// assets/glyphs.txt); keeps only glyphScratch, the cell of the current character.
#include "effects/font.h"

#include <cstring>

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

void drawTextReference(const char* text, std::int16_t x, std::int16_t y) {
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

// The fast form. The text does not change while it is drawn, so its length is taken
// once, and each code's glyph is looked up in a table made from the same comparisons.
// A cell's left column is x + 8i in 16 bits, as the reference's sum of eights wraps;
// only a cell whose left column is -7 to 319 has a column on screen (one further right
// wraps to negative columns), so every other cell is skipped, and a visible cell is
// clipped once and copied row by row straight from the glyph table. glyphScratch is
// left holding the last character's glyph, as the reference leaves it.
namespace {

struct GlyphOfCode {
    std::uint8_t glyph[256];
    GlyphOfCode() {
        for (int code = 0; code < 256; ++code) {
            int g = 0;
            if (code >= 'A' && code <= 'Z') g = code - 'A' + 1;
            if (code == '!') g = glyphExclamation;
            if (code == '.') g = glyphFullStop;
            if (code == '6') g = glyphSix;
            if (code == '4') g = glyphFour;
            if (code == codeAUmlaut) g = glyphAUmlaut;
            glyph[code] = std::uint8_t(g);
        }
    }
};
const GlyphOfCode glyphOfCode;

typedef std::uint32_t __attribute__((may_alias, aligned(1))) CellHalf;  // half a glyph row

}  // namespace

void drawText(const char* text, std::int16_t x, std::int16_t y) {
    const int length = textLength(text);
    if (length == 0) return;
    std::uint8_t* rowStart = *backBuffer + y * screenWidth;
    for (int i = 0; i < length; ++i) {
        const int left = std::int16_t(x + glyphWidth * i);
        if (left < 1 - glyphWidth || left >= screenWidth) continue;
        const int first = left < 0 ? -left : 0;
        const int last = left + glyphWidth > screenWidth ? screenWidth - left : glyphWidth;
        const std::uint8_t* glyph = glyphTable + glyphOfCode.glyph[std::uint8_t(text[i])] * glyphBytes;
        std::uint8_t* cell = rowStart + left;
        if (first == 0 && last == glyphWidth) {
            // Two four-byte moves a row: a call of memcpy for 8 bytes cost more than the copy.
            for (int r = 0; r < glyphHeight; ++r) {
                std::uint8_t* to = cell + r * screenWidth;
                const std::uint8_t* from = glyph + r * glyphWidth;
                *reinterpret_cast<CellHalf*>(to) = *reinterpret_cast<const CellHalf*>(from);
                *reinterpret_cast<CellHalf*>(to + 4) = *reinterpret_cast<const CellHalf*>(from + 4);
            }
        } else {
            for (int r = 0; r < glyphHeight; ++r)
                for (int j = first; j < last; ++j) cell[r * screenWidth + j] = glyph[r * glyphWidth + j];
        }
    }
    copyGlyph(glyphOfCode.glyph[std::uint8_t(text[length - 1])]);
}
