// test_font.cpp: the caption font and drawText's clipping.
//
// The expected glyphs are held here as text art, four bands of eight glyphs (the last
// of seven) in the order of glyphTable from glyph 1: "." is 0, "#" 7, "=" 25, "+" 8,
// "-" 29. Glyph 0, the blank, is background throughout. drawText is checked on a
// backBuffer filled with a marker value, so every pixel it writes, background
// included, and every pixel it must not touch can be told apart.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/video.h"
#include "effects/font.h"
#include "show/scenes.h"
#include "support.h"

namespace {

// Sixteen strings to a band, and within a string each glyph takes eight characters and one space,
// so glyphs start every 9 characters. The last band has seven glyphs and its strings end with the
// seventh, so glyph 31 is the highest that can be looked up here; an eighth cell would lie past
// the string's end.
const char* const glyphArt[64] = {
    // A        B        C        D        E        F        G        H
    "........ ........ ........ ........ ........ ........ ........ ........",
    "........ ........ ........ ........ ........ ........ ........ ........",
    ".-###=.. #####=.. .-####=. #####=.. #######. #######. .-####=. ##+.-##.",
    "-#####=. ######=. -######. ######=. #######. #######. -######. ##+.-##.",
    "###=###. ##=+-##. ##=+.... ##=+-##. ##=+.... ##=+.... ##=+.##. ##+.-##.",
    "##=+-##. ##+.-##. ##+..... ##+.-##. ##+..... ##+..... ##+..... ##+.-##.",
    "##+.-##. ##+.-##. ##+..... ##+.-##. ##+..... ##+..... ##+..... ##+.-##.",
    "##+.-##. ##+.-##. ##+..... ##+.-##. ##+..... ##+..... ##+..... ##+.-##.",
    "##+.-##. ######=. ##+..... ##+.-##. ######.. ######.. ##+..... #######.",
    "##+.-##. ######=. ##+..... ##+.-##. ######.. ######.. ##+..... #######.",
    "#######. ##=+-##. ##+..... ##+.-##. ##=+.... ##=+.... ##+.###. ##=+-##.",
    "##=+-##. ##+.-##. ##+..... ##+.-##. ##+..... ##+..... ##+.###. ##+.-##.",
    "##+.-##. ##+.-##. ##+..... ##+.-##. ##+..... ##+..... ##+.-##. ##+.-##.",
    "##+.-##. ##+.-##. ##+..... ##+.-##. ##+..... ##+..... ##+.-##. ##+.-##.",
    "##+.-##. ######=. -######. ######=. #######. ##+..... -######. ##+.-##.",
    "##+.-##. #####=.. .-####=. #####=.. #######. ##+..... .-###.=. ##+.-##.",
    // I        J        K        L        M        N        O        P
    "........ ........ ........ ........ ........ ........ ........ ........",
    "........ ........ ........ ........ ........ ........ ........ ........",
    "..####.. ..####.. ##+.###. ##+..... ##=.-##. ##=.-##. .-###=.. #####=..",
    "..-##=.. ..-##=.. ##+.###. ##+..... ###+###. ###.-##. -#####=. ######=.",
    "...##... ...##... ##+-##=. ##+..... ###=###. ###=-##. ##=+-##. ##=+-##.",
    "...##... ...##... ##+##=.. ##+..... #######. ####-##. ##+.-##. ##+.-##.",
    "...##... ...##... ##+##... ##+..... #######. ####-##. ##+.-##. ##+.-##.",
    "...##... ...##... ##=#=... ##+..... ##=#-##. ##=#-##. ##+.-##. ##+.-##.",
    "...##... ...##... ####.... ##+..... ##+.-##. ##+####. ##+.-##. #######.",
    "...##... ...##... ####.... ##+..... ##+.-##. ##+####. ##+.-##. ######=.",
    "...##... ...##... ##=#-... ##+..... ##+.-##. ##+-###. ##+.-##. ##=+....",
    "...##... ...##... ##+##... ##+..... ##+.-##. ##+.###. ##+.-##. ##+.....",
    "...##... ##.##... ##+##-.. ##+..... ##+.-##. ##+.-##. ##+.-##. ##+.....",
    "...##... ##-##... ##+.##-. ##=+.... ##+.-##. ##+.-##. ##=+-##. ##+.....",
    "..-##=.. =####... ##+.###. #######. ##+.-##. ##+.-##. -#####=. ##+.....",
    "..####.. .####... ##+.###. #######. ##+.-##. ##+.-##. .-###=.. ##+.....",
    // Q        R        S        T        U        V        W        X
    "........ ........ ........ ........ ........ ........ ........ ........",
    "........ ........ ........ ........ ........ ........ ........ ........",
    ".-###=.. #####=.. .-###=.. .######. ##+.-##. ##+.-##. ##+.-##. ##+..##.",
    "-#####=. ######=. -#####=. .######. ##+.-##. ##+.-##. ##+.-##. ##+..##.",
    "##=+-##. ##=+-##. ##=+-##. .+-##=+. ##+.-##. ##+.-##. ##+.-##. .#+..#..",
    "##+.-##. ##+.-##. ##+..... ...##... ##+.-##. ##+.-##. ##+.-##. .##.##..",
    "##+.-##. ##+.-##. ##+..... ...##... ##+.-##. ##+.-##. ##+.-##. .##=##..",
    "##+.-##. ##+.-##. ##...... ...##... ##+.-##. ##+.-##. ##+.-##. .=###=..",
    "##+.-##. #######. .###.... ...##... ##+.-##. ##+.-##. ##+.-##. ..###...",
    "##+.-##. ######=. ..###... ...##... ##+.-##. ##+.-##. ##+.-##. ..###...",
    "##+.-##. ###=+... ....##.. ...##... ##+.-##. ##+.-##. ##+.-##. .-###...",
    "##+.-##. ####.... .....##. ...##... ##+.-##. ##+.-##. ##+.-##. .##=##..",
    "##+#-##. ##=##... .....##. ...##... ##+.-##. ##+.-##. ##+#-##. .##.##..",
    "##=+###. ##+.##.. ##=+-##. ...##... ##=+-##. .##.##.. ##+#-##. .#=.-#..",
    "-######. ##+..##. -#####=. ...##... -#####=. ..###... .#####.. ##+..##.",
    ".-###=#. ##+..##. .-###=.. ...##... .-###=.. ...#.... ..#.#... ##+..##.",
    // Y        Z        .        !        6        4        Ä
    "........ ........ ........ ........ ........ ........ ..####..",
    "........ ........ ........ ........ ........ ........ ........",
    "##+..##. #######. ........ ..##.... .-####=. ....##.. .-###=..",
    "##+..##. #######. ........ .####... -######. ...###.. -#####=.",
    ".#+..#.. ...+-#.. ........ .####... ##=+.##. ..####.. ###=###.",
    ".##.##.. ....-#=. ........ .####... ##+..... .##.##.. ##=+-##.",
    ".##=##.. ...-##.. ........ .####... ##+..... ##..##.. ##+.-##.",
    ".=###=.. ...##=.. ........ .####... ##+..... ##..##.. ##+.-##.",
    "..###... ..-##... ........ ..##.... ######.. ##..##.. ##+.-##.",
    "..###... ..##=... ........ ..##.... #######. #######. ##+.-##.",
    "..###... .-##.... ........ ..##.... ##+.-##. #######. #######.",
    "..###... .##=.... ........ ..##.... ##+.-##. ....##.. ##=+-##.",
    "..###... .#=..... ........ ..##.... ##+.-##. ....##.. ##+.-##.",
    "..###... -#+..... ........ ........ ##+.-##. ....##.. ##+.-##.",
    "..###... #######. .##..... ..##.... -#####=. ....##.. ##+.-##.",
    "..###... #######. .##..... ..##.... .-###=.. ...####. ##+.-##.",
};

// The characters of glyphs 1 to 31, in table order.
const std::string glyphCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ.!64\x8E";

// A character's position plus one is its glyph number, because glyph 0 is the blank and has no
// character: 'A' at position 0 gives 1, the code 0x8E at position 30 gives 31. A code that is not
// in the list gives 0.
int expectedGlyph(std::uint8_t code) {
    // The code goes back to plain char so that 0x8E compares equal to the string's last character
    // whether char is signed or not.
    std::size_t at = glyphCharacters.find(char(code));
    return at == std::string::npos ? 0 : int(at) + 1;
}

// The value the art gives for one pixel; glyph must be 0 to 31, row 0 to 15, column 0 to 7, and
// nothing checks them.
std::uint8_t artPixel(int glyph, int row, int column) {
    if (glyph == 0) return 0;
    // Division picks the band and remainder the place in it. Glyph 10, the J, has 9 / 8 = 1 and 9
    // % 8 = 1, so its rows are strings 16 to 31 and its columns are characters 9 to 16.
    char c = glyphArt[(glyph - 1) / 8 * 16 + row][(glyph - 1) % 8 * 9 + column];
    switch (c) {
        case '.': return 0;
        case '#': return 7;
        case '=': return 25;
        case '+': return 8;
        case '-': return 29;
    }
    // A mistyped art character is reported without ending the test. The 0xFF handed back is none
    // of the five values the art uses.
    ADD_FAILURE() << "bad art character " << c;
    return 0xFF;
}

// Must stay different from 0, 7, 8, 25 and 29, the values a glyph can hold, or a write to a pixel
// that should be untouched could go unnoticed.
constexpr std::uint8_t marker = 0xAA;

class FontTest : public test::MachineTest {
protected:
    void SetUp() override {
        // The base class goes first, so that whatever its set-up does to the buffer comes before
        // the marker is laid down.
        test::MachineTest::SetUp();
        fillWithMarker();
    }
    void fillWithMarker() {
        // The 320 * 200 visible pixels get the marker; the spare byte behind them gets a value of
        // its own, so neither a glyph value nor a copied marker can pass for it.
        std::memset(*backBuffer, marker, 64000);
        (*backBuffer)[64000] = 0x5C;
    }
    std::uint8_t pixel(int x, int y) const { return (*backBuffer)[y * 320 + x]; }
};

// Compares the table itself, with no drawing, so the fixture is not needed. A glyph takes 128
// bytes, 16 rows of 8: glyph 1, row 2, column 1 is byte 128 + 16 + 1 = 145, and the art has "-"
// there, 29.
TEST(GlyphTable, MatchesTheArtRowForRow) {
    for (int glyph = 0; glyph < 32; ++glyph)
        for (int row = 0; row < 16; ++row)
            for (int column = 0; column < 8; ++column)
                ASSERT_EQ(glyphTable[glyph * 128 + row * 8 + column], artPixel(glyph, row, column))
                    << "glyph " << glyph << " row " << row << " column " << column;
}

TEST_F(FontTest, EachCodeSelectsItsGlyphOrTheBlank) {
    // Beside codes with glyphs stand their near misses: '@' and '[' on either side of the
    // capitals, '5' and '7' around '6', 0x8F after 0x8E. 0x0E, 0xAE and 0xC1 are 0x8E, '.' and 'A'
    // with the top bit flipped, so a lookup that ignored that bit would draw a glyph where the
    // blank is due.
    const std::uint8_t codes[] = {'A', 'M', 'Z', '.', '!', '6', '4', 0x8E, ' ', 'a', 'z', '0', '5',
                                  '7', '@', '[', ',', '?', 0x0E, 0x8F, 0xAE, 0xC1, 0xFF};
    for (std::uint8_t code : codes) {
        const char text[2] = {char(code), 0};
        // The buffer is not refilled between codes. The space comes right after 0x8E, so the blank
        // has to write its background over that glyph; merely skipping the cell would leave the
        // old pixels and fail.
        drawText(text, 0, 0);
        int glyph = expectedGlyph(code);
        for (int row = 0; row < 16; ++row)
            for (int column = 0; column < 8; ++column) {
                ASSERT_EQ(pixel(column, row), artPixel(glyph, row, column))
                    << "code " << int(code) << " row " << row << " column " << column;
                // The scratch cell holds the same 8 by 16 pixels packed at 8 bytes a row, where
                // the screen has 320.
                ASSERT_EQ(glyphScratch[row * 8 + column], artPixel(glyph, row, column));
            }
    }
}

// Every pixel of the buffer after one drawText: inside rows y to y + 15 and the
// visible columns the text's own pixels, everywhere else the marker.
TEST_F(FontTest, ClipsPerPixelAtTheLeftAndRightEdgesOnly) {
    struct Case {
        const char* text;
        std::int16_t x, y;
        // Both ends are inclusive, and 1, 0 stands for an empty range. The last column is x + 8 *
        // length - 1, cut at 319: "AB" at -8 ends at -8 + 16 - 1 = 7, so only the B shows.
        int firstColumn, lastColumn;  // the columns drawn; first > last: none
    };
    // The rows stay within 0 to 184, which keeps all sixteen rows of a cell on the screen. "W!" at
    // (312, 184) fills the bottom right corner, with the "!" wholly outside.
    const Case cases[] = {
        {"", 10, 10, 1, 0},
        {"A", -3, 50, 0, 4},  // the cell's columns 3 to 7
        {"A", 316, 50, 316, 319},
        {"AB", -8, 0, 0, 7},
        {"AB", -16, 0, 1, 0},
        {"X", 320, 10, 1, 0},
        {"W!", 312, 184, 312, 319},
        {presentsText, 140, 84, 140, 203},
        {endText, 148, 92, 148, 171},
        {scrollText, 310, 100, 310, 319},
        {scrollText, -1288, 100, 0, 7},  // the last scroller frame: only the closing "."
        {greetingsText, -1398, 100, 0, 1},
        {greetingsText, -1400, 100, 1, 0},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh marker, or pixels left by the text before would count as stray
        // writes.
        fillWithMarker();
        drawText(c.text, c.x, c.y);
        SCOPED_TRACE(std::string(c.text).substr(0, 12) + " at x " + std::to_string(c.x));
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) {
                // For the empty ranges this is false at every pixel, so the text is not indexed at
                // all, not even for the empty string.
                bool drawn = y >= c.y && y < c.y + 16 && x >= c.firstColumn && x <= c.lastColumn;
                std::uint8_t expected = marker;
                if (drawn) {
                    // Not negative for a drawn pixel, so quotient and remainder give the character
                    // and its column. "A" at -3 has offset 3 at x 0: character 0, column 3. The
                    // scroller at -1288 has offset 1288 there: character 161, column 0.
                    int offset = x - c.x;
                    expected = artPixel(expectedGlyph(std::uint8_t(c.text[offset / 8])), y - c.y, offset % 8);
                }
                ASSERT_EQ(pixel(x, y), expected) << "pixel (" << x << ", " << y << ")";
            }
        // The spare byte directly follows pixel (319, 199). In the "W!" case an unclipped "!"
        // would put its first column of the bottom row exactly there, at 199 * 320 + 320 = 64000.
        EXPECT_EQ((*backBuffer)[64000], 0x5C);
    }
}

}  // namespace
