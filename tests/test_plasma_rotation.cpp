// test_plasma_rotation.cpp: the plasma rotation scene: where each pixel takes its
// source from, the fast phases, and what the frames show where nothing is written.
#include <cstring>
#include <vector>

#include "effects/plasma_rotation.h"
#include "effects/trig.h"
#include "test_plasma_watch.h"

namespace {

// The scene entered from a starting picture that no field can produce, so that every
// pixel it leaves alone in the first frame is recognisable.
class PlasmaRotationTest : public test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        buildTrigTables();
        test::fillWithOddMarkers(backBuffer);
        start = test::pixelsOf(backBuffer);
    }
    test::Pixels start;
};

struct Snapshot {
    test::Pixels frame, field;
};

Snapshot snapshot() {
    return {test::pixelsOf(backBuffer), test::pixelsOf(workBuffer)};
}

// Frame 0 turns by index 255 (sin -3, cos 127). The source of (100, 50) would move
// under a wrong sign or under division toward zero, that of (119, 15) under one shift
// of the summed products in either coordinate; (60, 198) reads the field's row 199,
// which is the starting picture's. Pixels whose source is out of bounds, and row 199,
// show the starting picture in frame 0 and are 0 from frame 1 on.
TEST_F(PlasmaRotationTest, FirstFramesTakeTheirSourcesThroughTheTurn) {
    Snapshot first, second;
    test::watchFrames(plasmaRotateShow, [&](int k) {
        if (k == 0) first = snapshot();
        if (k == 1) second = snapshot();
    });

    struct Source {
        int x, y, sourceX, sourceY;
    };
    for (Source s : {Source{100, 50, 99, 51}, Source{119, 15, 118, 15}, Source{60, 198, 63, 199},
                     Source{160, 100, 160, 100}}) {
        SCOPED_TRACE(testing::Message() << "pixel (" << s.x << ", " << s.y << ")");
        EXPECT_EQ(test::at(first.frame, s.x, s.y), test::at(first.field, s.sourceX, s.sourceY));
    }
    for (auto [x, y] : {std::pair{0, 0}, std::pair{319, 198}}) {
        SCOPED_TRACE(testing::Message() << "pixel (" << x << ", " << y << ")");
        EXPECT_EQ(test::at(first.frame, x, y), test::at(start, x, y));
        EXPECT_EQ(test::at(second.frame, x, y), 0);
    }
    for (int x = 0; x < 320; ++x) {
        ASSERT_EQ(test::at(first.frame, x, 199), test::at(start, x, 199)) << "column " << x;
        ASSERT_EQ(test::at(second.frame, x, 199), 0) << "column " << x;
        ASSERT_EQ(test::at(first.field, x, 199), test::at(start, x, 199)) << "column " << x;
    }
}

// Frame 255 turns by index 0 (sin 0, cos 128): each pixel shows its own field pixel,
// but row 0 and column 0 are out of bounds and row 199 is never computed, so those
// stay as cleared.
TEST_F(PlasmaRotationTest, Frame255IsTheIdentity) {
    Snapshot turn;
    test::watchFrames(plasmaRotateShow, [&](int k) {
        if (k == 255) turn = snapshot();
    });
    int wrong = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            bool inside = x >= 1 && y >= 1 && y <= 198;
            int expected = inside ? test::at(turn.field, x, y) : 0;
            if (test::at(turn.frame, x, y) != expected) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
}

// The field of frame k is the next of one chain with t = 3 (k mod 86) and u = 255 - t:
// u wraps from 0 to 255 and t from 255 to 0. The scene leaves backBuffer all 0 and
// its last frame on screen.
TEST_F(PlasmaRotationTest, FieldsFollowTheFastPhases) {
    test::FieldChain chain;
    std::vector<int> wrongFrames;
    test::Pixels last{};
    int frames = test::watchFrames(plasmaRotateShow, [&](int k) {
        int t = 3 * (k % 86);
        if (!test::sameFieldRows(workBuffer, chain.next(255 - t, t))) wrongFrames.push_back(k);
        last = test::pixelsOf(backBuffer);
    });
    EXPECT_EQ(frames, 384);
    EXPECT_TRUE(wrongFrames.empty()) << "first wrong field in frame " << wrongFrames.front();
    EXPECT_TRUE(std::all_of(*backBuffer, *backBuffer + 64000, [](std::uint8_t v) { return v == 0; }));
    EXPECT_EQ(0, std::memcmp(vgaMemory, last.data(), 64000));
}

}  // namespace
