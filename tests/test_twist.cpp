// test_twist.cpp: the twist transition, frame by frame as the screen shows it.
//
// Frames are taken from the scan-outs: a refresh shows the latest present, so the
// number of presents at that moment names the frame; the last frame is what video
// memory holds when the call returns. A picture whose every pixel holds its own row
// (plus 1), or its own column, tells which source pixel each screen pixel sampled.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>

#include "display/video.h"
#include "effects/trig.h"
#include "effects/twist.h"
#include "pc/emulator.h"
#include "support.h"

namespace {

using Frame = std::array<std::uint8_t, framePixels>;
using Picture = std::uint8_t (*)(int x, int y);

constexpr int lastFrame = 210;

std::uint8_t rowPlusOne(int, int y) {
    return std::uint8_t(y + 1);
}
// Columns 64 to 255 are told apart exactly.
std::uint8_t columnLowByte(int x, int) {
    return std::uint8_t(x);
}
// Asymmetric, never 0, so a pixel left cleared is told from a copied one.
std::uint8_t scramble(int x, int y) {
    return std::uint8_t(1 + (x * 7 + y * 31 + x * y) % 255);
}

std::uint8_t at(const std::uint8_t* pixels, int x, int y) {
    return pixels[y * screenWidth + x];
}

class TwistTest : public test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        buildTrigTables();
    }

    static void draw(Picture picture) {
        for (int y = 0; y < screenHeight; ++y)
            for (int x = 0; x < screenWidth; ++x) (*backBuffer)[y * screenWidth + x] = picture(x, y);
    }

    // Draws the picture into backBuffer, runs twistShow and returns the wanted frames.
    static std::map<int, Frame> twist(Picture picture, std::set<int> wanted) {
        draw(picture);
        std::map<int, Frame> frames;
        const std::int64_t before = pc::presentCount();
        auto keep = [&](int frame, const std::uint8_t* pixels) {
            if (wanted.count(frame) && !frames.count(frame)) std::copy(pixels, pixels + framePixels, frames[frame].begin());
        };
        pc::setScanOutSink([&](const pc::ScanOut& out) { keep(int(pc::presentCount() - before - 1), out.vram.data()); });
        twistShow();
        pc::setScanOutSink(nullptr);
        keep(int(pc::presentCount() - before - 1), vgaMemory);
        EXPECT_EQ(pc::presentCount() - before, lastFrame + 1) << "frames presented";
        for (int frame : wanted) EXPECT_TRUE(frames.count(frame)) << "frame " << frame << " never reached the screen";
        return frames;
    }
};

// The second call repeats the first one's matrices: nothing carries over between calls.
TEST_F(TwistTest, FrameZeroSamplesThePublishedSourcePixels) {
    struct Case {
        int x, y, row, column;
    } const cases[] = {
        {161, 101, 99, 159},  // sin -115, cos 54
        {100, 50, 131, 178},  // products floored one by one, not their sum
    };
    auto rows = twist(rowPlusOne, {0});
    auto columns = twist(columnLowByte, {0});
    for (const Case& c : cases) {
        EXPECT_EQ(at(rows[0].data(), c.x, c.y), c.row + 1) << "source row of (" << c.x << ", " << c.y << ")";
        EXPECT_EQ(at(columns[0].data(), c.x, c.y), c.column) << "source column of (" << c.x << ", " << c.y << ")";
    }
}

// backBuffer is cleared after each present, not before the first frame.
TEST_F(TwistTest, FirstFrameShowsThePictureWhereNothingIsWritten) {
    auto frames = twist(scramble, {0, 1});
    EXPECT_EQ(at(frames[0].data(), 0, 0), scramble(0, 0)) << "(0, 0) samples source row 200";
    for (int x = 0; x < screenWidth; ++x) {
        ASSERT_EQ(at(frames[0].data(), x, 199), scramble(x, 199)) << "frame 0, row 199, x " << x;
        ASSERT_EQ(at(frames[1].data(), x, 199), 0) << "frame 1, row 199, x " << x;
    }
}

TEST_F(TwistTest, LastFrameIsThePictureWithoutRowsZeroAnd199AndColumnZero) {
    auto frames = twist(scramble, {lastFrame});
    const std::uint8_t* shown = frames[lastFrame].data();
    for (int y = 0; y < screenHeight; ++y)
        for (int x = 0; x < screenWidth; ++x) {
            const bool edge = y == 0 || y == 199 || x == 0;
            ASSERT_EQ(at(shown, x, y), edge ? 0 : scramble(x, y)) << "(" << x << ", " << y << ")";
        }
    for (int i = 0; i < framePixels; ++i) ASSERT_EQ((*backBuffer)[i], 0) << "backBuffer pixel " << i;
    for (int i = 0; i < framePixels; ++i) ASSERT_EQ((*workBuffer)[i], scramble(i % 320, i / 320)) << "workBuffer pixel " << i;
}

// The key is tested after the present and the clear: a waiting key still gets frame 0 shown.
TEST_F(TwistTest, AWaitingKeyEndsTheShowAfterTheFirstFrame) {
    draw(scramble);
    pc::pressKey();
    int code = -1;
    try {
        twistShow();
    } catch (const pc::ProcessExit& exit) {
        code = exit.code;
    }
    EXPECT_EQ(code, 0);
    EXPECT_EQ(pc::presentCount(), 1);
}

}  // namespace
