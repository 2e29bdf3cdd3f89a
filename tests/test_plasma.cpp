// test_plasma.cpp: the plasma field rule, the plasma scene, and what all three plasma
// scene routines share (their length, the key test, a fresh start on every call).
#include <cstring>
#include <vector>

#include "effects/double_plasma_rotation.h"
#include "effects/plasma.h"
#include "effects/plasma_rotation.h"
#include "effects/trig.h"
#include "test_plasma_watch.h"

namespace {

class PlasmaTest : public test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        buildTrigTables();
    }
};

std::vector<int> rowStart(const FrameBuffer* buffer, int y, int count) {
    return std::vector<int>(*buffer + y * 320, *buffer + y * 320 + count);
}

// The first two frames of the plasma scene, as known from the tables. Row 1 opening
// with 12 (not 10) and the second frame with 252 (not 10) show the feedback value
// running on across a row's end and a frame's end instead of restarting at 32.
TEST_F(PlasmaTest, FirstFieldsHaveTheKnownValues) {
    std::uint8_t p = 32;
    plasmaField(workBuffer, 255, 0, p);
    EXPECT_EQ(rowStart(workBuffer, 0, 10), (std::vector<int>{10, 2, 0, 0, 0, 0, 2, 4, 4, 4}));
    EXPECT_EQ(rowStart(workBuffer, 1, 5), (std::vector<int>{12, 4, 0, 0, 0}));
    EXPECT_EQ((*workBuffer)[198 * 320 + 319], 242);
    EXPECT_EQ(p, 242);

    plasmaField(workBuffer, 254, 1, p);
    EXPECT_EQ(rowStart(workBuffer, 0, 5), (std::vector<int>{252, 0, 0, 0, 0}));
}

// Over phases and incoming feedback values of every kind, negative phases included:
// every value written is even and outside 71..185, row 199 and the spare byte are
// left alone, and the phases count only modulo 256.
TEST_F(PlasmaTest, FieldValuesAreEvenOutsideTheGapAndRow199IsNeverWritten) {
    struct Case {
        std::int16_t u, t, sameU, sameT;
        std::uint8_t p;
    };
    const Case cases[] = {
        {255, 0, 255, 0, 32},     {-4, 300, 252, 44, 0},  {100, -77, 100, 179, 255},
        {-256, 511, 0, 255, 71},  {7, 13, 263, -243, 185}, {-32768, 32767, 0, 255, 186},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "u " << c.u << " t " << c.t << " p " << int(c.p));
        std::memset(*workBuffer, 0x55, sizeof(FrameBuffer));
        std::uint8_t p = c.p;
        plasmaField(workBuffer, c.u, c.t, p);
        int bad = 0;
        for (int i = 0; i < 199 * 320; ++i) {
            int v = (*workBuffer)[i];
            if (v % 2 != 0 || (v >= 71 && v <= 185)) ++bad;
        }
        EXPECT_EQ(bad, 0);
        EXPECT_EQ(p, (*workBuffer)[198 * 320 + 319]);
        for (int i = 199 * 320; i <= 64000; ++i) ASSERT_EQ((*workBuffer)[i], 0x55) << "byte " << i;

        std::uint8_t q = c.p;
        plasmaField(extraBuffer, c.sameU, c.sameT, q);
        EXPECT_TRUE(test::sameFieldRows(workBuffer, extraBuffer));
    }
}

// Every frame the scene presents is the next field of one chain with t = k mod 256 and
// u = 255 - t; row 199 keeps what backBuffer held on entry, and the last frame stays.
TEST_F(PlasmaTest, SceneShowsTheChainedFieldsOverAnUntouchedRow199) {
    test::fillWithOddMarkers(backBuffer);
    const test::Pixels entry = test::pixelsOf(backBuffer);
    test::FieldChain chain;
    std::vector<int> wrongFrames, wrongRow199;
    int frames = test::watchFrames(plasmaShow, [&](int k) {
        if (!test::sameFieldRows(backBuffer, chain.next(255 - k % 256, k % 256))) wrongFrames.push_back(k);
        if (!std::equal(entry.begin() + 199 * 320, entry.end(), *backBuffer + 199 * 320)) wrongRow199.push_back(k);
    });
    EXPECT_EQ(frames, 600);
    EXPECT_TRUE(wrongFrames.empty()) << "first wrong frame " << wrongFrames.front();
    EXPECT_TRUE(wrongRow199.empty()) << "first frame with row 199 written " << wrongRow199.front();
    EXPECT_TRUE(test::sameFieldRows(backBuffer, &chain.field));
    EXPECT_EQ(0, std::memcmp(vgaMemory, *backBuffer, 64000));
}

// ---- The three scene routines alike ----------------------------------------------

struct SceneCase {
    const char* name;
    void (*routine)();
    int frames;
};

const SceneCase sceneCases[] = {
    {"plasma", plasmaShow, 600},
    {"rotation", plasmaRotateShow, 384},
    {"doubleRotation", doublePlasmaRotateShow, 384},
};

class PlasmaSceneTest : public PlasmaTest, public testing::WithParamInterface<SceneCase> {};

std::uint64_t hashOf(const std::uint8_t* bytes, int count) {
    std::uint64_t hash = 14695981039346656037ull;
    for (int i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

// The keyboard is tested once per frame, after the present: a keystroke waiting before
// the scene starts lets frame 0 be presented, one that comes during frame 5's present
// lets frame 5 be the last. Either way the farewell runs.
TEST_P(PlasmaSceneTest, KeystrokeWaitingAtTheStartEndsTheSceneAfterFrame0) {
    pc::pressKey();
    EXPECT_EQ(test::watchFrames(GetParam().routine, [](int) {}, 0), 1);
    EXPECT_EQ(backBuffer, nullptr) << "the farewell did not run";
}

TEST_P(PlasmaSceneTest, KeystrokeDuringAPresentEndsTheSceneAfterIt) {
    EXPECT_EQ(test::watchFrames(GetParam().routine, [](int) {}, 5), 6);
    EXPECT_EQ(backBuffer, nullptr) << "the farewell did not run";
}

// Nothing survives a call: from the same starting picture a second call presents the
// same frames as the first, whatever the buffers were left holding.
TEST_P(PlasmaSceneTest, SecondCallReplaysTheFirst) {
    std::vector<std::uint64_t> runs[2];
    for (auto& run : runs) {
        test::fillWithOddMarkers(backBuffer);
        int frames = test::watchFrames(GetParam().routine, [&](int) { run.push_back(hashOf(*backBuffer, 64000)); });
        EXPECT_EQ(frames, GetParam().frames);
    }
    EXPECT_EQ(runs[0], runs[1]);
}

INSTANTIATE_TEST_SUITE_P(PlasmaScenes, PlasmaSceneTest, testing::ValuesIn(sceneCases),
                         [](const testing::TestParamInfo<SceneCase>& info) { return info.param.name; });

}  // namespace
