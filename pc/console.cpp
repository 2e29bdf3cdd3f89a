// console.cpp: the text screen, the runtime's printf and the standard output mirror.
#include "pc/console.h"

#include "platform/format.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace pc {

// A blank cell is the space in the low byte and the attribute in the high byte: 0x20 with 0x07
// gives 0x0720. The cursor goes home too, so the next byte written lands in cell 0.
void TextScreen::clear() {
    cells.fill(std::uint16_t(' ' | textAttribute << 8));
    column = row = 0;
}

// On the bottom row the cursor stays at row 24 and the text moves up instead: the cells from index
// 80 on are copied to index 0, which drops the top row, and the last 80 cells become blanks. The
// forward copy suits the overlap, since each cell is read before it is overwritten.
void TextScreen::newLine() {
    column = 0;
    if (++row < textRows) return;
    row = textRows - 1;
    std::copy(cells.begin() + textColumns, cells.end(), cells.begin());
    std::fill(cells.end() - textColumns, cells.end(), std::uint16_t(' ' | textAttribute << 8));
}

// Wraps as soon as column 79 is filled, not at the next character, so the cursor always names a
// cell inside the array. A line of exactly 80 characters followed by a newline therefore leaves an
// empty row below it.
void TextScreen::put(std::uint8_t code) {
    cells[row * textColumns + column] = std::uint16_t(code | textAttribute << 8);
    if (++column == textColumns) newLine();
}

void TextScreen::write(const std::string& bytes) {
    for (unsigned char c : bytes) {
        switch (c) {
            case '\n':  // the runtime writes CR LF
                newLine();
                break;
            case '\r':
                column = 0;
                break;
            case '\b':
                // Only the cursor moves; the character under it stays until something overwrites
                // it. At column 0 nothing happens, so a backspace never climbs to the row above.
                if (column > 0) --column;
                break;
            case '\a':
                break;
            case '\t':
                // At least one blank is written even on a tab stop: from column 8 the cursor goes
                // to 16. From column 78 two blanks fill the row, the wrap sets the column to 0,
                // and that ends the loop.
                do put(' ');
                while (column % 8 != 0);
                break;
            default:
                put(c);
                break;
        }
    }
}

std::string formatPrintf(const char* format, va_list args) {
    std::string out;
    formatText(
        format, args, [](char byte, void* context) { static_cast<std::string*>(context)->push_back(byte); }, &out);
    return out;
}

namespace {

// Code page 437's upper half.
const char16_t cp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// What the VGA's font shows for the control codes when they stand in video memory.
const char16_t cp437Low[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

}  // namespace

void appendUtf8(std::string& out, char32_t u) {
    if (u < 0x80) {
        out += char(u);
    } else if (u < 0x800) {
        out += char(0xC0 | (u >> 6));
        out += char(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits: 0x2592 becomes E2 96 92.
        out += char(0xE0 | (u >> 12));
        out += char(0x80 | ((u >> 6) & 0x3F));
        out += char(0x80 | (u & 0x3F));
    } else {
        out += char(0xF0 | (u >> 18));
        out += char(0x80 | ((u >> 12) & 0x3F));
        out += char(0x80 | ((u >> 6) & 0x3F));
        out += char(0x80 | (u & 0x3F));
    }
}

char32_t cp437Glyph(std::uint8_t code) {
    if (code < 32) return cp437Low[code];
    // Code 127 lies between the two tables, which cover 0 to 31 and 128 to 255, so it needs a case
    // of its own.
    if (code == 127) return 0x2302;
    if (code < 128) return code;
    return cp437High[code - 128];
}

std::string cp437ToUtf8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Control codes pass through as they are, unlike in cp437Glyph, so a newline still ends a line
    // on standard output.
    for (unsigned char c : bytes) appendUtf8(out, c < 128 ? char32_t(c) : char32_t(cp437High[c - 128]));
    return out;
}

namespace {
bool mirrorAtLineStart = true;
int mirrorError = 0;

void noteMirrorWrite(bool written) {
    // The first failure is kept and later ones don't replace it. EIO stands in when errno is 0,
    // because a result of 0 means that no write failed.
    if (!written && mirrorError == 0) mirrorError = errno ? errno : EIO;
}
}  // namespace

int consoleMirrorError() {
    return mirrorError;
}

void consoleMirrorEndLine() {
    if (!mirrorAtLineStart) consoleMirror("\n");
}

void consoleMirror(const std::string& bytes) {
    // Also guards the call to back(), which is undefined on an empty string.
    if (bytes.empty()) return;
    mirrorAtLineStart = bytes.back() == '\n';
    std::string text = cp437ToUtf8(bytes);
    noteMirrorWrite(std::fwrite(text.data(), 1, text.size(), stdout) == text.size());
    if (text.find('\n') != std::string::npos) noteMirrorWrite(std::fflush(stdout) == 0);
}

void consoleFlush() {
    noteMirrorWrite(std::fflush(stdout) == 0);
}

}  // namespace pc
