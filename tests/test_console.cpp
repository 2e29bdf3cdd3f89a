// test_console.cpp: the console side of the emulated PC: the runtime's printf (with
// "%lc" as one raw byte), the 80x25 text screen's line breaks and scrolling, and the
// code page 437 to UTF-8 conversion of the terminal mirror.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cwchar>
#include <string>

#include "pc/console.h"

namespace {

std::string format(const char* f, ...) {
    va_list args;
    va_start(args, f);
    std::string out = pc::formatPrintf(f, args);
    va_end(args);
    return out;
}

TEST(Console, PrintfConversions) {
    EXPECT_EQ(format("DOS version %d.%.2d\n", 6, 22), "DOS version 6.22\n");
    EXPECT_EQ(format("%d.%.2d", 5, 0), "5.00");
    EXPECT_EQ(format("%d", -1), "-1");
    EXPECT_EQ(format("%dKB", 640), "640KB");
    EXPECT_EQ(format("%s|%5s|%-3s|", "a", "bc", "d"), "a|   bc|d  |");
    EXPECT_EQ(format("100%%"), "100%");
    EXPECT_EQ(format("%x %X %u", 255u, 255u, 7u), "ff FF 7");
    // "%lc" is the byte itself, whatever its value: no wide-character conversion.
    EXPECT_EQ(format("%lc", std::wint_t(0x8E)), std::string("\x8E"));
    EXPECT_EQ(format("%lc%lc\n", std::wint_t('G'), std::wint_t(0xFF)), std::string("G\xFF\n"));
    EXPECT_EQ(format("%lc", std::wint_t(0x141)), std::string("\x41")) << "the low 8 bits";
    EXPECT_EQ(format("%c", 'x'), "x");
}

std::string row(const pc::TextScreen& screen, int r) {
    std::string text;
    for (int c = 0; c < pc::textColumns; ++c) text += char(screen.cells[r * pc::textColumns + c] & 0xFF);
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST(Console, TextScreenBreaksWrapsAndScrolls) {
    pc::TextScreen screen;
    screen.clear();
    screen.write("Loading...");
    screen.write("\nMS-DOS version 6.22\n");
    EXPECT_EQ(row(screen, 0), "Loading...");
    EXPECT_EQ(row(screen, 1), "MS-DOS version 6.22");
    EXPECT_EQ(screen.row, 2);
    EXPECT_EQ(screen.column, 0);
    EXPECT_EQ(screen.cells[0] >> 8, pc::textAttribute) << "light grey on black";

    screen.write(std::string(85, 'x'));  // wraps at column 80
    EXPECT_EQ(row(screen, 2), std::string(80, 'x'));
    EXPECT_EQ(row(screen, 3), "xxxxx");
    screen.write("\rAB\tC");
    EXPECT_EQ(row(screen, 3), "AB      C") << "a tab writes blanks to the next multiple of 8";

    // Printing past the bottom row scrolls everything up by one line.
    screen.clear();
    for (int i = 0; i < 26; ++i) screen.write("line " + std::to_string(i) + "\n");
    EXPECT_EQ(row(screen, 0), "line 2");
    EXPECT_EQ(row(screen, 23), "line 25");
    EXPECT_EQ(row(screen, 24), "");
    EXPECT_EQ(screen.row, 24);
}

TEST(Console, MirrorConvertsCodePage437ToUtf8) {
    EXPECT_EQ(pc::cp437ToUtf8("VALTOMIRA"), "VALTOMIRA");
    EXPECT_EQ(pc::cp437ToUtf8("V\x8ELTOMIRA"), "V\xC3\x84LTOMIRA");        // Ä
    EXPECT_EQ(pc::cp437ToUtf8("\xB0\xDB"), "\xE2\x96\x91\xE2\x96\x88");    // ░█
    EXPECT_EQ(pc::cp437ToUtf8("\xFF"), "\xC2\xA0");                         // no-break space
    EXPECT_EQ(pc::cp437ToUtf8("\x80\xE1"), "\xC3\x87\xC3\x9F");             // Çß
}

}  // namespace
