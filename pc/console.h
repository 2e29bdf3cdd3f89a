// console.h: the console side of the emulated PC: the 80x25 text screen that DOS
// output writes into, the runtime's printf, and the mirror on standard output.
#pragma once

#include <array>
#include <cstdarg>
#include <cstdint>
#include <string>

#include "pc/emulator.h"

namespace pc {

// Light grey on black, the attribute DOS writes with.
constexpr std::uint8_t textAttribute = 0x07;

// The text screen of mode 3: cells of code | attribute << 8 and a cursor. Output
// breaks lines at "\n" (and returns at "\r"), wraps at column 80 and scrolls when
// the cursor leaves the bottom row.
struct TextScreen {
    std::array<std::uint16_t, textColumns * textRows> cells{};
    int column = 0;
    int row = 0;

    void clear();
    void write(const std::string& bytes);

private:
    void put(std::uint8_t code);
    void newLine();
};

// The runtime's printf: the C conversions, except that "%lc" writes the low 8 bits
// of its argument as one byte, whatever its value, as a DOS runtime does.
std::string formatPrintf(const char* format, va_list args);
// Code page 437 bytes as UTF-8 (bytes below 128 unchanged).
std::string cp437ToUtf8(const std::string& bytes);
// The character a text screen cell with this code shows: code page 437, with the
// VGA font's pictures for the control codes (0 and 32 are blank).
char32_t cp437Glyph(std::uint8_t code);
// One code point as UTF-8, appended.
void appendUtf8(std::string& out, char32_t codePoint);
// Writes console bytes to standard output, converted to UTF-8.
void consoleMirror(const std::string& bytes);
void consoleFlush();
// Ends the mirror's current line unless it is at the start of one (a mode set clears
// the screen; the terminal keeps its lines and starts a new one).
void consoleMirrorEndLine();

}  // namespace pc
