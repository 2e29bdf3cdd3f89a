// test_logo.cpp: the logo picture and the two routines that put it on the screen.
//
// The buffers start out holding a pattern with values on both sides of 128, so a
// pixel that a routine should write but skips, or writes with a neighbour's value,
// shows up; the spare byte and workBuffer carry markers that no routine may touch.
// The asset itself is checked for the show's palette in its own colour table.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "display/palettes.h"
#include "display/video.h"
#include "effects/logo.h"
#include "pc/emulator.h"
#include "support.h"

namespace {

using test::MachineTest;

std::uint8_t logoAt(int x, int y) {
    return logoPicture[(y / 2) * 160 + x / 2];
}

// An asymmetric pattern over the whole range: 0 at (0, 0), values below and above 128.
std::uint8_t pattern(int x, int y) {
    return std::uint8_t(x * 7 + y * 13 + (x * y) % 5);
}

void fill(FrameBuffer* buffer, bool withPattern) {
    for (int y = 0; y < screenHeight; ++y)
        for (int x = 0; x < screenWidth; ++x) (*buffer)[y * screenWidth + x] = withPattern ? pattern(x, y) : 0;
}

// Describes the first pixel where `buffer` differs from `expected(x, y)`, or "".
template <typename Expected>
std::string firstMismatch(const std::uint8_t* buffer, Expected expected) {
    for (int y = 0; y < screenHeight; ++y)
        for (int x = 0; x < screenWidth; ++x)
            if (buffer[y * screenWidth + x] != expected(x, y)) {
                std::ostringstream out;
                out << "(" << x << ", " << y << ") holds " << int(buffer[y * screenWidth + x]) << ", expected "
                    << int(expected(x, y));
                return out.str();
            }
    return "";
}

class LogoTest : public MachineTest {
protected:
    static constexpr std::uint8_t spareMarker = 0xA5;

    void prepare(bool withPattern) {
        fill(backBuffer, withPattern);
        fill(workBuffer, true);
        (*backBuffer)[framePixels] = spareMarker;
        dacBefore = pc::currentPicture().dac;
        presentsBefore = pc::presentCount();
    }
    // Presented once, spare byte, workBuffer and palette as they were.
    void expectOnlyBackBufferChangedAndPresented() {
        EXPECT_EQ(pc::presentCount(), presentsBefore + 1);
        EXPECT_EQ(std::memcmp(vgaMemory, *backBuffer, framePixels), 0) << "the screen is not backBuffer";
        EXPECT_EQ((*backBuffer)[framePixels], spareMarker) << "the spare byte was written";
        EXPECT_EQ(firstMismatch(*workBuffer, pattern), "") << "in workBuffer";
        EXPECT_EQ(pc::currentPicture().dac, dacBefore) << "the palette changed";
    }
    std::array<std::uint8_t, 768> dacBefore{};
    std::int64_t presentsBefore = 0;
};

TEST(LogoPicture, UsesLogoEntries128To255Only) {
    for (int i = 0; i < 160 * 100; ++i)
        ASSERT_GE(logoPicture[i], 128) << "picture pixel (" << i % 160 << ", " << i / 160 << ")";
}

TEST_F(LogoTest, ShowLogoDoublesEveryPictureByteOverTheWholeBuffer) {
    prepare(true);
    showLogo();
    EXPECT_EQ(firstMismatch(*backBuffer, logoAt), "");
    expectOnlyBackBufferChangedAndPresented();
}

// On a cleared buffer the checkerboard is black; on any other the old picture shows through.
TEST_F(LogoTest, HalftoneWritesExactlyThePixelsWithEvenCoordinateSum) {
    for (bool withPattern : {false, true}) {
        SCOPED_TRACE(withPattern ? "over a pattern" : "over a cleared buffer");
        prepare(withPattern);
        showLogoHalftone();
        auto expected = [withPattern](int x, int y) {
            return (x + y) % 2 == 0 ? logoAt(x, y) : withPattern ? pattern(x, y) : std::uint8_t(0);
        };
        EXPECT_EQ(firstMismatch(*backBuffer, expected), "");
        expectOnlyBackBufferChangedAndPresented();
    }
}

TEST_F(LogoTest, HalftoneCornersOnAClearedBuffer) {
    prepare(false);
    showLogoHalftone();
    auto at = [](int x, int y) { return (*backBuffer)[y * screenWidth + x]; };
    EXPECT_GE(at(0, 0), 128);
    EXPECT_GE(at(1, 1), 128);
    EXPECT_EQ(at(1, 0), 0);
    EXPECT_EQ(at(0, 1), 0);
    EXPECT_GE(at(319, 199), 128);
    EXPECT_EQ(at(318, 199), 0);
    EXPECT_EQ(at(319, 198), 0);
    int written = 0;
    for (int i = 0; i < framePixels; ++i) written += (*backBuffer)[i] >= 128;
    EXPECT_EQ(written, framePixels / 2);
}

TEST_F(LogoTest, HalftoneAfterShowLogoChangesNothing) {
    prepare(true);
    showLogo();
    showLogoHalftone();
    EXPECT_EQ(firstMismatch(*backBuffer, logoAt), "");
    EXPECT_EQ(pc::presentCount(), 2);
}

}  // namespace

// The PNG's own colours are the show's, so a paint program shows the logo as the show does.
TEST(LogoAsset, PngPaletteIsShowPalette) {
    const std::string path = std::string(NOCTURN_SOURCE_DIR) + "/assets/logo.png";
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr) << path;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_colorp colours = nullptr;
    int count = 0;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_info(png, info);
        png_get_PLTE(png, info, &colours, &count);
    }
    ASSERT_EQ(count, 256);
    for (int i = 0; i < 256; ++i) {
        auto widen = [](std::uint8_t c) { return (c << 2) | (c >> 4); };
        EXPECT_EQ(colours[i].red, widen(showPalette[i * 3 + 0])) << "entry " << i;
        EXPECT_EQ(colours[i].green, widen(showPalette[i * 3 + 1])) << "entry " << i;
        EXPECT_EQ(colours[i].blue, widen(showPalette[i * 3 + 2])) << "entry " << i;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
}
