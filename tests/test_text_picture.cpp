// The text screen's picture as a VGA draws mode 3: 720x400 in 9-dot cells, the ninth
// dot blank but for the line-drawing characters C0h-DFh, which repeat their eighth.
#include <gtest/gtest.h>

#include <cstdint>

#include "pc/render.h"
#include "pc/textfont.h"

namespace {

constexpr std::uint32_t black = 0xFF000000u;
constexpr std::uint32_t grey = 0xFFAAAAAAu;  // DAC 42, 42, 42

// Grey on black everywhere (blank cells), the cursor out of the way and not lit.
pc::ScanOut blankScreen() {
    pc::ScanOut picture;
    picture.mode = 3;
    picture.refresh = 16;  // the cursor's dark half
    for (int c = 0; c < 3; ++c) picture.dac[7 * 3 + c] = 42;
    for (std::uint16_t& cell : picture.text) cell = 0x0720;
    return picture;
}

std::uint32_t at(const pc::RgbImage& image, int x, int y) {
    return image.pixels[std::size_t(y) * image.width + x];
}

// The first scan line of a glyph whose row has all of `bits` set, or -1.
int lineWith(std::uint8_t code, std::uint8_t bits) {
    for (int y = 0; y < 16; ++y)
        if ((textFont8x16[code * 16 + y] & bits) == bits) return y;
    return -1;
}

// The longest run of grey pixels on one line of the picture.
int longestRun(const pc::RgbImage& image, int y) {
    int longest = 0, run = 0;
    for (int x = 0; x < image.width; ++x) {
        run = at(image, x, y) == grey ? run + 1 : 0;
        if (run > longest) longest = run;
    }
    return longest;
}

TEST(TextPicture, NinthDotRepeatsTheEighthOnlyForLineDrawingCharacters) {
    // Each code alone in a cell, with a blank cell after it: the ends of the range
    // (C0h, DFh) and its neighbours outside (the shades B1h and B2h reach their eighth
    // column too, E0h does not), C3h, whose eighth column is lit on some lines only,
    // D9h (in the range, nothing in its eighth column), B3h and a letter. `lit`: the
    // ninth column shows anything; `eighth`: the font's glyph reaches its eighth column
    // (the fixture's premise).
    struct Case {
        std::uint8_t code;
        bool repeats, lit, eighth;
    };
    const Case cases[] = {{0xB1, false, false, true}, {0xB2, false, false, true}, {0xB3, false, false, false},
                          {0xC0, true, true, true},   {0xC3, true, true, true},   {0xC4, true, true, true},
                          {0xD9, true, false, false}, {0xDA, true, true, true},   {0xDB, true, true, true},
                          {0xDF, true, true, true},   {0xE0, false, false, false}, {'H', false, false, false}};
    pc::ScanOut picture = blankScreen();
    int column = 0;
    for (const Case& c : cases) {
        picture.text[column] = std::uint16_t(0x0700 | c.code);
        column += 2;
    }
    pc::RgbImage image;
    pc::renderPicture(picture, image);
    ASSERT_EQ(image.width, 720);
    ASSERT_EQ(image.height, 400);
    column = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "character " << std::hex << int(c.code));
        int left = column * 9;
        bool eighthLit = false, ninthLit = false;
        for (int y = 0; y < 16; ++y) {
            std::uint8_t row = textFont8x16[c.code * 16 + y];
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(at(image, left + x, y), (row & (0x80 >> x)) ? grey : black) << "dot " << x << ", line " << y;
            std::uint32_t ninth = at(image, left + 8, y);
            ASSERT_EQ(ninth, c.repeats && (row & 1) ? grey : black) << "line " << y;
            eighthLit |= (row & 1) != 0;
            ninthLit |= ninth == grey;
            // The blank cell after it stays blank.
            for (int x = 9; x < 18; ++x) ASSERT_EQ(at(image, left + x, y), black);
        }
        EXPECT_EQ(eighthLit, c.eighth);
        EXPECT_EQ(ninthLit, c.lit);
        column += 2;
    }
}

TEST(TextPicture, LinesJoinAcrossCellsAndBarsKeepTheirGap) {
    // Row 0: ten C4h (─) from column 3; row 1: ten B3h (│); row 2: ten B0h (░).
    pc::ScanOut picture = blankScreen();
    for (int i = 0; i < 10; ++i) {
        picture.text[3 + i] = 0x07C4;
        picture.text[80 + 3 + i] = 0x07B3;
        picture.text[160 + 3 + i] = 0x07B0;
    }
    pc::RgbImage image;
    pc::renderPicture(picture, image);
    int line = lineWith(0xC4, 0xFF);
    ASSERT_GE(line, 0) << "the font's C4h has no full line";
    EXPECT_EQ(longestRun(image, line), 90) << "ten C4h are 90 unbroken dots";
    EXPECT_EQ(at(image, 3 * 9, line), grey);
    EXPECT_EQ(at(image, 3 * 9 - 1, line), black);
    // B3h and B0h: the same dots every 9, and the ninth of each cell blank.
    for (int row : {1, 2}) {
        for (int y = row * 16; y < row * 16 + 16; ++y) {
            for (int i = 1; i < 10; ++i)
                for (int x = 0; x < 9; ++x)
                    ASSERT_EQ(at(image, (3 + i) * 9 + x, y), at(image, 3 * 9 + x, y)) << "row " << row << ", line " << y;
            ASSERT_EQ(at(image, 3 * 9 + 8, y), black) << "row " << row << ", line " << y;
        }
    }
}

TEST(TextPicture, CursorSpansAllNineDots) {
    pc::ScanOut picture = blankScreen();
    picture.refresh = 0;  // lit
    picture.cursorColumn = 4;
    picture.cursorRow = 2;
    pc::RgbImage image;
    pc::renderPicture(picture, image);
    for (int x = 4 * 9 - 1; x <= 5 * 9; ++x) {
        bool inCell = x >= 4 * 9 && x < 5 * 9;
        EXPECT_EQ(at(image, x, 2 * 16 + 13), inCell ? grey : black) << "x " << x;
        EXPECT_EQ(at(image, x, 2 * 16 + 14), inCell ? grey : black) << "x " << x;
        EXPECT_EQ(at(image, x, 2 * 16 + 12), black) << "x " << x;
    }
}

TEST(TextPicture, VideoFrameNarrowsEachCellToEightPixels) {
    // A full block (DBh: 9 lit dots) in column 3 and an H in column 6, grey on black.
    pc::ScanOut picture = blankScreen();
    picture.text[3] = 0x07DB;
    picture.text[6] = 0x0748;
    pc::RgbImage wide, frame;
    pc::renderPicture(picture, wide);
    pc::renderPicture640x400(picture, frame);
    ASSERT_EQ(frame.width, 640);
    ASSERT_EQ(frame.height, 400);
    int line = lineWith(0xDB, 0xFF);
    ASSERT_GE(line, 0);
    // The block's 9 dots are exactly its cell's 8 pixels.
    for (int x = 23; x <= 32; ++x) EXPECT_EQ(at(frame, x, line), x >= 24 && x < 32 ? grey : black) << "x " << x;
    // Pixel k of a cell: 8 - k parts of dot k and k + 1 parts of dot k + 1.
    for (int y = 0; y < 16; ++y) {
        for (int k = 0; k < 8; ++k) {
            int a = at(wide, 6 * 9 + k, y) & 0xFF, b = at(wide, 6 * 9 + k + 1, y) & 0xFF;
            EXPECT_EQ(at(frame, 6 * 8 + k, y) & 0xFF, std::uint32_t((a * (8 - k) + b * (k + 1) + 4) / 9))
                << "pixel " << k << ", line " << y;
        }
    }
    // Graphics are only doubled.
    picture.mode = 0x13;
    picture.vram[321] = 7;
    pc::renderPicture640x400(picture, frame);
    EXPECT_EQ(at(frame, 2, 2), grey);
    EXPECT_EQ(at(frame, 3, 3), grey);
    EXPECT_EQ(at(frame, 1, 2), black);
    EXPECT_EQ(at(frame, 4, 2), black);
}

}  // namespace
