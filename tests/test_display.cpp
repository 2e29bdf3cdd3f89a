// test_display.cpp: the display device as the show relies on it: the DAC's index
// registers, the retrace timing, the copies and clears around the spare byte, the
// built-in palettes and the fades.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "display/fades.h"
#include "display/palettes.h"
#include "display/video.h"
#include "pc/emulator.h"
#include "pc/test_hooks.h"
#include "platform/machine.h"
#include "support.h"

namespace {

using test::MachineTest;

// Gathers the three components of one DAC entry into an array, so a whole colour can be compared
// in a single EXPECT_EQ.
std::array<std::uint8_t, 3> entry(int index) {
    std::uint8_t r, g, b;
    readDacEntry(std::uint8_t(index), r, g, b);
    return {r, g, b};
}

using DisplayTest = MachineTest;

TEST_F(DisplayTest, DacIndexRegistersStepToTheNextEntryAfterThreeComponents) {
    // One index write, six data writes: entries 5 and 6.
    portWrite(0x3C8, 5);
    for (std::uint8_t v : {1, 2, 3, 4, 5, 6}) portWrite(0x3C9, v);
    // The read index steps the same way, independently of the write index.
    portWrite(0x3C7, 5);
    // The six writes left the write index at 7, yet reading starts at entry 5, because 0x3C7 sets
    // a position of its own.
    std::uint8_t read[6];
    for (auto& v : read) v = portRead(0x3C9);
    EXPECT_EQ((std::array<std::uint8_t, 6>{read[0], read[1], read[2], read[3], read[4], read[5]}),
              (std::array<std::uint8_t, 6>{1, 2, 3, 4, 5, 6}));
    // An entry changes only once its third component is written.
    writeDacEntry(9, 10, 20, 30);
    portWrite(0x3C8, 9);
    portWrite(0x3C9, 40);
    portWrite(0x3C9, 50);
    // Only two of the three components have arrived, so the entry still holds its old colour
    // whole, not a mix such as 40, 50, 30.
    EXPECT_EQ(entry(9), (std::array<std::uint8_t, 3>{10, 20, 30}));
    // Components are six bits wide; index 255 wraps to 0.
    writeDacEntry(255, 0x7F, 0x40, 63);
    // These writes set no index: they rely on writeDacEntry having left the write index just past
    // 255, which is 0 again. Calling anything that moves the write index in between would send
    // them elsewhere.
    portWrite(0x3C9, 11);
    portWrite(0x3C9, 12);
    portWrite(0x3C9, 13);
    // Only the low six bits count: 0x7F becomes 63, 0x40 becomes 0, and 63 stays as it is.
    EXPECT_EQ(entry(255), (std::array<std::uint8_t, 3>{63, 0, 63}));
    EXPECT_EQ(entry(0), (std::array<std::uint8_t, 3>{11, 12, 13}));
}

TEST_F(DisplayTest, ReadDacEntryReturnsWhatSetPaletteLoaded) {
    setVideoMode(0x13);
    setPalette(&showPalette);
    // Three bytes per entry, so entry 7 sits at bytes 21 to 23. The indices include both ends of
    // the table and the two sides of its middle, 127 and 128.
    for (int i : {0, 7, 11, 127, 128, 255})
        EXPECT_EQ(entry(i), (std::array<std::uint8_t, 3>{showPalette[i * 3], showPalette[i * 3 + 1],
                                                          showPalette[i * 3 + 2]}))
            << "entry " << i;
}

// The retrace of refresh k spans [k * 359200 + 329600, k * 359200 + 331200).
constexpr std::int64_t retraceStart(std::int64_t k) {
    // The first tick inside retrace k. For k = 3 it is 3 * 359200 + 329600 = 1407200.
    return k * pc::ticksPerRefresh + pc::retraceBegin;
}
// The first tick after retrace k, not the last one inside it; the retrace lasts 1600 ticks.
constexpr std::int64_t retraceEnd(std::int64_t k) {
    return k * pc::ticksPerRefresh + pc::retraceFinish;
}

TEST_F(DisplayTest, WaitRetraceReturnsAtTheFirstRetraceEndAfterTheCall) {
    struct Case {
        const char* what;
        std::int64_t calledAt;
        std::int64_t returnsAt;
    };
    // A call before or inside a retrace returns at that retrace's end. The end tick itself is
    // already outside, so a call made exactly at the end of retrace 7 has to sit through a whole
    // refresh, from tick 2845600 to 3204800.
    const Case cases[] = {
        {"at power-on", 0, retraceEnd(0)},
        {"just before a retrace", retraceStart(3) - 1, retraceEnd(3)},
        {"at a retrace's first tick", retraceStart(4), retraceEnd(4)},
        {"inside a retrace", retraceStart(5) + 900, retraceEnd(5)},
        {"at its last tick", retraceEnd(6) - 1, retraceEnd(6)},
        {"exactly at a retrace end", retraceEnd(7), retraceEnd(8)},
    };
    for (const Case& c : cases) {
        // The fixture has already set up one machine before the body runs and tears one down after
        // it, so tearing down first keeps the calls in pairs.
        TearDown();
        SetUp();  // a fresh machine: no earlier read of the status register
        pc::advanceClockTo(c.calledAt);
        waitRetrace();
        EXPECT_EQ(pc::now(), c.returnsAt) << c.what;
    }
}

TEST_F(DisplayTest, TwoWaitsInARowTakeOneWholeRefresh) {
    // Ten ticks into the retrace, the first wait takes only the 1590 left. Each later wait starts
    // exactly on a retrace end and so takes the full 359200.
    pc::advanceClockTo(retraceStart(2) + 10);
    waitRetrace();
    EXPECT_EQ(pc::now(), retraceEnd(2));
    waitRetrace();
    EXPECT_EQ(pc::now(), retraceEnd(3));
    waitRetrace();
    EXPECT_EQ(pc::now(), retraceEnd(4));
}

// The spare byte is the one at index framePixels, right behind the last pixel. Each buffer gets a
// different marker there, so a copy that runs one byte too far shows up as the other buffer's
// value.
TEST_F(DisplayTest, ClearsAndCopiesLeaveTheSpareByteAlone) {
    (*backBuffer)[framePixels] = 0xA5;
    (*workBuffer)[framePixels] = 0x5A;
    // Sized by framePixels rather than by the buffer, so that filling the picture does not
    // overwrite the marker.
    std::memset(*backBuffer, 77, framePixels);
    copyFrame(workBuffer, backBuffer);
    EXPECT_EQ((*workBuffer)[framePixels], 0x5A);
    EXPECT_EQ((*workBuffer)[0], 77);
    EXPECT_EQ((*workBuffer)[framePixels - 1], 77);
    presentFrame();
    EXPECT_EQ(vgaMemory[framePixels - 1], 77);
    // The source holds 0xA5 at this index, so a zero here proves that the byte was not copied.
    EXPECT_EQ(vgaMemory[framePixels], 0) << "presentFrame copies 64000 bytes only";
    EXPECT_EQ((*backBuffer)[framePixels - 1], 77) << "presentFrame leaves backBuffer as it was";
    clearBackBuffer();
    EXPECT_EQ((*backBuffer)[framePixels], 0xA5);
    for (int i = 0; i < framePixels; ++i) ASSERT_EQ((*backBuffer)[i], 0) << i;
    // A nonzero marker, because a clear that ran too far would leave the zero already there
    // looking untouched.
    vgaMemory[framePixels] = 9;
    clearScreen();
    EXPECT_EQ(vgaMemory[0], 0);
    EXPECT_EQ(vgaMemory[framePixels - 1], 0);
    EXPECT_EQ(vgaMemory[framePixels], 9) << "clearScreen stops at 64000 bytes";
}

TEST(Palettes, NamedEntriesOfShowPalette) {
    struct Case {
        int index;
        std::array<std::uint8_t, 3> rgb;
    };
    const Case cases[] = {
        {0, {0, 0, 0}},    {1, {0, 0, 42}},    {7, {42, 42, 42}}, {8, {21, 21, 21}}, {11, {21, 62, 61}},
        {15, {63, 63, 63}}, {25, {26, 26, 26}}, {29, {9, 9, 9}},   {31, {0, 0, 0}},   {32, {0, 0, 0}},
        {38, {0, 0, 0}},   {39, {1, 0, 0}},    {127, {63, 63, 63}}, {255, {31, 30, 12}},
    };
    for (const Case& c : cases)
        EXPECT_EQ((std::array<std::uint8_t, 3>{showPalette[c.index * 3], showPalette[c.index * 3 + 1],
                                                showPalette[c.index * 3 + 2]}),
                  c.rgb)
            << "entry " << c.index;
    // The grey ramp: 63 * (15 - k) / 15, rounded up.
    for (int k = 0; k < 16; ++k)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(showPalette[(16 + k) * 3 + c], (63 * (15 - k) + 14) / 15) << k;
    // The logo's range stays within 7..41.
    for (int i = 128 * 3; i < 768; ++i) {
        // The loop counts bytes, not entries: 384 to 767 are the components of entries 128 to 255,
        // and the bounds hold for red, green and blue alike.
        EXPECT_GE(showPalette[i], 7);
        EXPECT_LE(showPalette[i], 41);
    }
}

TEST(Palettes, PlasmaPaletteIsOneTriangleOfBlue) {
    // Blue is the third byte of an entry. The fixed points below place the triangle's feet and its
    // peak.
    auto blue = [](int i) { return plasmaPalette[i * 3 + 2]; };
    for (int i : {0, 1, 2, 255}) EXPECT_EQ(blue(i), 0) << i;
    for (int i : {128, 129, 130}) EXPECT_EQ(blue(i), 63) << i;
    EXPECT_EQ(blue(3), 1);
    EXPECT_EQ(blue(254), 1);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(plasmaPalette[i * 3], 0);
        EXPECT_EQ(plasmaPalette[i * 3 + 1], 0);
        // Entry 0 has no predecessor. For the others the step limit rules out jumps: blue climbs
        // from 1 at entry 3 to 63 at entry 128, about one level for every two entries.
        if (i > 0) {
            EXPECT_LE(std::abs(blue(i) - blue(i - 1)), 1) << i;
        }
    }
}

using FadeTest = MachineTest;

// A fade down lowers each component by itself: a nonzero one ends at 1 and a zero stays 0, so 30,
// 0, 1 becomes 1, 0, 1. The way up has no such exception, and zeros rise to 63 as well.
TEST_F(FadeTest, FadesDownStopAtOneAndUpAtSixtyThree) {
    setVideoMode(0x13);
    writeDacEntry(0, 0, 0, 0);
    writeDacEntry(1, 1, 2, 63);
    writeDacEntry(2, 30, 0, 1);
    fadeOutFast();
    EXPECT_EQ(entry(0), (std::array<std::uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(entry(1), (std::array<std::uint8_t, 3>{1, 1, 1}));
    EXPECT_EQ(entry(2), (std::array<std::uint8_t, 3>{1, 0, 1}));
    fadeOutFast();  // a second fade leaves it as the first did
    EXPECT_EQ(entry(1), (std::array<std::uint8_t, 3>{1, 1, 1}));

    // The fades work on what the DAC holds, which is nearly black by now, so the palette is loaded
    // afresh to give the next fade full colours to start from.
    setPalette(&showPalette);
    fadeOutFast();
    EXPECT_EQ(entry(15), (std::array<std::uint8_t, 3>{1, 1, 1}));
    EXPECT_EQ(entry(1), (std::array<std::uint8_t, 3>{0, 0, 1}));

    // Red and green are 0 throughout this palette, which makes it a strict test that the fade up
    // lifts zeros too.
    setPalette(&plasmaPalette);
    fadeUp();
    for (int i = 0; i < 256; ++i) ASSERT_EQ(entry(i), (std::array<std::uint8_t, 3>{63, 63, 63})) << i;
}

TEST_F(FadeTest, FadesTakeTheirWaitsOnTheClock) {
    setVideoMode(0x13);
    writeDacEntry(3, 30, 2, 0);
    // The clock is the emulated one, so durations can be compared exactly, without a tolerance;
    // the fade must add no ticks beyond its waits.
    std::int64_t start = pc::now();
    fadeOutSlow();
    // The count of waits does not follow the colours: the brightest component set here is 30, yet
    // all 64 waits are taken, 3200 ms in total.
    EXPECT_EQ(pc::now() - start, 64 * 50 * pc::ticksPerMs) << "64 waits of 50 ms";
    EXPECT_EQ(entry(3), (std::array<std::uint8_t, 3>{1, 1, 0}));
    start = pc::now();
    fadeUp();
    // Ten times shorter than the slow fade: 64 waits of 5 ms make 320 ms.
    EXPECT_EQ(pc::now() - start, 64 * 5 * pc::ticksPerMs);
}

TEST_F(FadeTest, FadesTouchNoPixel) {
    setVideoMode(0x13);
    setPalette(&showPalette);
    // The product is cut to its low byte, so pixel 37 gets 259 - 256 = 3. As 7 is odd, every run
    // of 256 pixels holds each byte value once, and a change to any colour index would be noticed.
    for (int i = 0; i < framePixels; ++i) (*backBuffer)[i] = std::uint8_t(i * 7);
    presentFrame();
    fadeOutFast();
    fadeUp();
    for (int i = 0; i < framePixels; ++i) {
        ASSERT_EQ(vgaMemory[i], std::uint8_t(i * 7)) << i;
        ASSERT_EQ((*backBuffer)[i], std::uint8_t(i * 7)) << i;
    }
}

TEST_F(FadeTest, TextModeFadeDarkensTheTextColours) {
    // The text screen's light grey is DAC entry 7; mode 3 restores it after a fade.
    setVideoMode(3);
    EXPECT_EQ(entry(7), (std::array<std::uint8_t, 3>{42, 42, 42}));
    fadeOutFast();
    EXPECT_EQ(entry(7), (std::array<std::uint8_t, 3>{1, 1, 1}));
    // Mode 3 is already set, but setting it again still reloads the colours; without that, text
    // after a fade would stay nearly black.
    setVideoMode(3);
    EXPECT_EQ(entry(7), (std::array<std::uint8_t, 3>{42, 42, 42}));
}

}  // namespace
