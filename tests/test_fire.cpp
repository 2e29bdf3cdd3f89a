// test_fire.cpp: the fire step on small, exactly known pictures.
//
// The fixtures: an all-black backBuffer with every seed forced to 100 (each draw
// 25600), the same with the spare byte at 200 or with one pixel of 255 at (100, 100),
// and the eight neighbours of the first source of row 198, all of which still hold
// their values from before the pass when it is read.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/video.h"
#include "effects/fire.h"
#include "pc/emulator.h"
#include "pc/test_hooks.h"
#include "support.h"

namespace {

class FireTest : public test::MachineTest {
protected:
    std::uint8_t& pixel(int x, int y) { return (*backBuffer)[y * 320 + x]; }
    std::uint8_t& spare() { return (*backBuffer)[64000]; }
    std::vector<std::uint8_t> picture() { return {*backBuffer, *backBuffer + 64001}; }

    // Draws come from the list, over and over; counts them.
    void scriptDraws(std::vector<int> draws) {
        drawCount = 0;
        pc::setRandomSource([this, draws] { return draws[drawCount++ % draws.size()]; });
    }
    std::size_t drawCount = 0;
};

TEST_F(FireTest, AllBlackWithSeedsOf100) {
    test::forceDraws(25600);
    fireFrame();
    for (int x = 0; x < 320; ++x) {
        SCOPED_TRACE(x);
        EXPECT_EQ(pixel(x, 199), 0);
        EXPECT_EQ(pixel(x, 198), 0);
        EXPECT_EQ(pixel(x, 197), x == 0 ? 61 : x == 319 ? 43 : 56);
        EXPECT_EQ(pixel(x, 196), x == 0 ? 44 : x == 1 ? 63 : x >= 318 ? 64 : 65);
        for (int y = 0; y <= 190; ++y) ASSERT_EQ(pixel(x, y), 32) << "row " << y;
    }
    EXPECT_EQ(spare(), 0);
}

// The spare byte is the last source's below-right neighbour: in row 197 it changes
// only the last pixel (the rows above take up the difference in later sources).
TEST_F(FireTest, SpareByteIsReadNeverWritten) {
    test::forceDraws(25600);
    fireFrame();
    std::vector<std::uint8_t> withZero = picture();

    std::memset(*backBuffer, 0, 64000);
    spare() = 200;
    fireFrame();
    EXPECT_EQ(spare(), 200);
    EXPECT_EQ(pixel(319, 197), 68);
    for (int x = 0; x < 319; ++x) EXPECT_EQ(pixel(x, 197), withZero[x + 197 * 320]) << x;
}

// Of the sources around (100, 100) only (99, 101) reads it before it is overwritten.
TEST_F(FireTest, SingleHotPixelWarmsOnlyItsLeftNeighbour) {
    test::forceDraws(25600);
    fireFrame();
    std::vector<std::uint8_t> expected = picture();
    expected[99 + 100 * 320] = 58;

    std::memset(*backBuffer, 0, 64000);
    pixel(100, 100) = 255;
    fireFrame();
    EXPECT_EQ(pixel(100, 100), 32);
    EXPECT_EQ(picture(), expected);
}

// The first source of row 198 reads (319, 196), (1, 197), (319, 197), (0, 198),
// (1, 198), (319, 198), (0, 199), (1, 199) and writes (0, 197). Every one of them
// still holds its value from before the pass at that moment.
TEST_F(FireTest, AverageCoolsByOneAndStopsAt32) {
    const int neighbours[8][2] = {{319, 196}, {1, 197}, {319, 197}, {0, 198},
                                  {1, 198},   {319, 198}, {0, 199}, {1, 199}};
    struct Case {
        int values[8];
        int written;
    };
    std::vector<Case> cases = {
        {{34, 34, 34, 34, 34, 34, 34, 33}, 32},  // sum 271, average 33
        {{34, 34, 34, 34, 34, 34, 34, 34}, 33},  // sum 272, average 34
        {{255, 255, 255, 255, 255, 255, 255, 255}, 254},
        {{0, 0, 0, 0, 0, 0, 0, 0}, 32},
    };
    for (int hot = 0; hot < 8; ++hot) {  // 7 * 34 + 255 = 493: each neighbour counts
        Case c{{34, 34, 34, 34, 34, 34, 34, 34}, 60};
        c.values[hot] = 255;
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        std::memset(*backBuffer, 0, 64000);
        for (int k = 0; k < 8; ++k) pixel(neighbours[k][0], neighbours[k][1]) = std::uint8_t(c.values[k]);
        firePropagate();
        EXPECT_EQ(pixel(0, 197), c.written) << "first value " << c.values[0] << ", sum of eight";
    }
}

// The pass written out plainly: eight reads at their linear offsets, in place, rows
// 198 up to 1, columns left to right, index -1 counting as 0.
void plainPropagate(std::uint8_t* b) {
    for (int y = 198; y >= 1; --y)
        for (int x = 0; x < 320; ++x) {
            int i = y * 320 + x;
            const int offsets[8] = {-321, -319, -1, 0, 1, 319, 320, 321};
            int sum = 0;
            for (int offset : offsets) sum += i + offset < 0 ? 0 : b[i + offset];
            int v = sum / 8 - 1;
            b[i - 320] = std::uint8_t(v > 32 ? v : 32);
        }
}

// Random pictures, the spare byte included, with values over the whole byte range.
TEST_F(FireTest, PassMatchesThePlainPassOnRandomPictures) {
    std::uint32_t state = 12345;
    for (int picture = 0; picture < 20; ++picture) {
        std::vector<std::uint8_t> reference(64001);
        for (std::uint8_t& byte : reference) {
            state = state * 1103515245u + 12345u;
            byte = std::uint8_t(state >> 24);
        }
        std::memcpy(*backBuffer, reference.data(), 64001);
        plainPropagate(reference.data());
        firePropagate();
        ASSERT_EQ(this->picture(), reference) << "picture " << picture;
    }
}

// Draws of 71 or less are drawn again for the same column and never written.
TEST_F(FireTest, SeedsBelow72AreDrawnAgain) {
    test::forceDraws(25600);
    fireFrame();
    std::vector<std::uint8_t> seeds100 = picture();
    test::forceDraws(18432);  // 72 * 256
    std::memset(*backBuffer, 0, 64000);
    fireFrame();
    std::vector<std::uint8_t> seeds72 = picture();

    struct Case {
        std::vector<int> draws;
        std::size_t perFrame;
        const std::vector<std::uint8_t>& expected;
    };
    const Case cases[] = {
        {{0, 18431, 25600}, 960, seeds100},  // 0 and 71 rejected, then 100
        {{18431, 18432}, 640, seeds72},      // 71 rejected, 72 kept
        {{25600}, 320, seeds100},
    };
    for (const Case& c : cases) {
        std::memset(*backBuffer, 0, 64000);
        scriptDraws(c.draws);
        fireFrame();
        EXPECT_EQ(drawCount, c.perFrame);
        EXPECT_EQ(picture(), c.expected);
    }
}

// The seeds drawn in batches are the reference's, from the generator itself: the same
// rows and the generator left where the reference leaves it (the next draw).
TEST_F(FireTest, SeedsInBatchesAreTheReferences) {
    for (std::uint32_t seed : {1u, 1234u, 51966u, 4242u, 0xFFFFu}) {
        SCOPED_TRACE(seed);
        std::memset(*backBuffer, 0, 64000);
        crtSeedRandom(seed);
        fireSeedsReference();
        const std::vector<std::uint8_t> expected = picture();
        const int nextDraw = crtRandom();
        std::memset(*backBuffer, 0, 64000);
        crtSeedRandom(seed);
        fireSeeds();
        EXPECT_EQ(picture(), expected);
        EXPECT_EQ(crtRandom(), nextDraw);
    }
}

TEST_F(FireTest, RandomBelowScalesOneDraw) {
    struct Case {
        int draw;
        std::int16_t n;
        std::int16_t result;
    };
    const Case cases[] = {
        {0, 128, 0},        {255, 128, 0},     {256, 128, 1},    {18431, 128, 71},
        {18432, 128, 72},   {32767, 128, 127}, {32767, 100, 99}, {32767, 32767, 32766},
        {16384, 3, 1},      {10922, 3, 0},     {10923, 3, 1},
    };
    for (const Case& c : cases) {
        scriptDraws({c.draw});
        EXPECT_EQ(randomBelow(c.n), c.result) << c.draw << " scaled to " << c.n;
        EXPECT_EQ(drawCount, 1u);
    }
}

}  // namespace
