// test_plasma_double_rotation.cpp: the double plasma rotation scene: the two fields
// and their phases, where each pass takes its sources from, and the checkerboard.
#include <cstring>
#include <vector>

#include "effects/double_plasma_rotation.h"
#include "effects/trig.h"
#include "test_plasma_watch.h"

namespace {

// The scene entered as in the show, from an all-0 backBuffer, with the two field
// buffers holding leftovers that no field can produce.
class DoublePlasmaRotationTest : public test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        buildTrigTables();
        std::memset(*workBuffer, 0x55, sizeof(FrameBuffer));
        std::memset(*extraBuffer, 0x55, sizeof(FrameBuffer));
    }
};

struct Snapshot {
    test::Pixels frame, first, second;
};

Snapshot snapshot() {
    return {test::pixelsOf(backBuffer), test::pixelsOf(workBuffer), test::pixelsOf(extraBuffer)};
}

std::vector<int> rowStart(const test::Pixels& pixels, int y, int count) {
    return std::vector<int>(pixels.begin() + y * 320, pixels.begin() + y * 320 + count);
}

bool rowIsZero(const test::Pixels& pixels, int y) {
    return std::all_of(pixels.begin() + y * 320, pixels.begin() + (y + 1) * 320, [](std::uint8_t v) { return v == 0; });
}

// Frame 0, from a starting picture no field can produce: the first field is the plasma
// scene's first frame, the second starts from its last pixel (242). workBuffer's row
// 199 is the starting picture's, extraBuffer's is 0. With index 255 (sin -3, cos 127)
// grid point (100, 50) reads source (101, 151), moved by a wrong sign or by division
// toward zero; (224, 16) reads (224, 182), moved by one shift of the summed products
// in either coordinate; (100, 2) reads row 199. Grid point (0, 0) reads row 203, out
// of bounds, so (0, 0) and (1, 1) keep the starting picture.
TEST_F(DoublePlasmaRotationTest, FirstFrameFieldsAndSources) {
    test::fillWithOddMarkers(backBuffer);
    const test::Pixels start = test::pixelsOf(backBuffer);
    Snapshot s;
    test::watchFrames(doublePlasmaRotateShow, [&](int k) {
        if (k == 0) s = snapshot();
    });
    EXPECT_EQ(rowStart(s.first, 0, 6), (std::vector<int>{10, 2, 0, 0, 0, 0}));
    EXPECT_EQ(test::at(s.first, 319, 198), 242);
    EXPECT_EQ(rowStart(s.second, 0, 6), (std::vector<int>{252, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(std::equal(start.begin() + 199 * 320, start.end(), s.first.begin() + 199 * 320));
    EXPECT_TRUE(rowIsZero(s.second, 199));

    struct Source {
        int x, y, sourceX, sourceY;
    };
    for (Source g : {Source{100, 50, 101, 151}, Source{224, 16, 224, 182}, Source{100, 2, 102, 199},
                     Source{160, 100, 160, 100}}) {
        SCOPED_TRACE(testing::Message() << "grid point (" << g.x << ", " << g.y << ")");
        EXPECT_EQ(test::at(s.frame, g.x, g.y), test::at(s.first, g.sourceX, g.sourceY));
        EXPECT_EQ(test::at(s.frame, g.x + 1, g.y + 1), test::at(s.second, g.sourceX, g.sourceY));
    }
    EXPECT_EQ(test::at(s.frame, 0, 0), test::at(start, 0, 0));
    EXPECT_EQ(test::at(s.frame, 1, 1), test::at(start, 1, 1));
}

// Frame 255 (index 0: sin 0, cos 128) is a pure top-to-bottom mirror: grid point
// (x, y) reads source (x, 200 - y), into (x, y) from the first field and into
// (x + 1, y + 1) from the second; grid row 0 and grid column 0 are out of bounds.
// The two fields differ by now, so a swap of the passes' sources shows.
TEST_F(DoublePlasmaRotationTest, Frame255IsAPureMirror) {
    Snapshot s;
    test::watchFrames(doublePlasmaRotateShow, [&](int k) {
        if (k == 255) s = snapshot();
    });
    ASSERT_NE(s.first, s.second);
    int wrong = 0;
    for (int y = 0; y < 199; y += 2)
        for (int x = 0; x < 320; x += 2) {
            bool inside = x >= 2 && y >= 2;
            int fromFirst = inside ? test::at(s.first, x, 200 - y) : 0;
            int fromSecond = inside ? test::at(s.second, x, 200 - y) : 0;
            if (test::at(s.frame, x, y) != fromFirst) ++wrong;
            if (test::at(s.frame, x + 1, y + 1) != fromSecond) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
}

// In every frame the pixels with x + y odd are never written: row 0 holds only the
// first field (even columns) and row 199 only the second (odd columns).
TEST_F(DoublePlasmaRotationTest, PixelsWithOddCoordinateSumStayDark) {
    std::vector<int> litFrames;
    test::watchFrames(doublePlasmaRotateShow, [&](int k) {
        for (int y = 0; y < 200; ++y)
            for (int x = 1 - y % 2; x < 320; x += 2)
                if ((*backBuffer)[y * 320 + x] != 0) {
                    litFrames.push_back(k);
                    return;
                }
    });
    EXPECT_TRUE(litFrames.empty()) << "first frame with a lit pixel at x + y odd: " << litFrames.front();
}

// Frame k computes the first field with t1 = 3 (k mod 86), u1 = 255 - t1, then the
// second with u2 = (255 + k) mod 256, t2 = -6k mod 256, both in one chain of feedback
// values, and clears the second field's row 199. The scene leaves backBuffer all 0.
TEST_F(DoublePlasmaRotationTest, FieldsFollowTheirPhasesThroughOneChain) {
    test::FieldChain chain;
    std::vector<int> wrongFirst, wrongSecond, row199Written;
    int frames = test::watchFrames(doublePlasmaRotateShow, [&](int k) {
        int t1 = 3 * (k % 86);
        if (!test::sameFieldRows(workBuffer, chain.next(255 - t1, t1))) wrongFirst.push_back(k);
        if (!test::sameFieldRows(extraBuffer, chain.next((255 + k) % 256, ((-6 * k) % 256 + 256) % 256)))
            wrongSecond.push_back(k);
        if (!std::all_of(*extraBuffer + 199 * 320, *extraBuffer + 64000, [](std::uint8_t v) { return v == 0; }))
            row199Written.push_back(k);
    });
    EXPECT_EQ(frames, 384);
    EXPECT_TRUE(wrongFirst.empty()) << "first wrong first field in frame " << wrongFirst.front();
    EXPECT_TRUE(wrongSecond.empty()) << "first wrong second field in frame " << wrongSecond.front();
    EXPECT_TRUE(row199Written.empty()) << "second field's row 199 not 0 in frame " << row199Written.front();
    EXPECT_TRUE(std::all_of(*backBuffer, *backBuffer + 64000, [](std::uint8_t v) { return v == 0; }));
}

}  // namespace
