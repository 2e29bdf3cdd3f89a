// test_particles.cpp: the swarm's random walk, its clamps and the particle layer.
//
// Draws are scripted (a short list repeated for every particle) or come from the
// machine's own generator; every draw is counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "display/video.h"
#include "effects/particles.h"
#include "pc/emulator.h"
#include "pc/test_hooks.h"
#include "support.h"

namespace {

class ParticlesTest : public test::MachineTest {
protected:
    void scriptDraws(std::vector<int> draws) {
        drawCount = 0;
        pc::setRandomSource([this, draws] { return draws[drawCount++ % draws.size()]; });
    }
    // Draws of the runtime's kind (the same linear congruence), counted.
    void countDraws() {
        drawCount = 0;
        pc::setRandomSource([this] {
            ++drawCount;
            state = state * 1103515245u + 12345u;
            return int((state >> 16) & 0x7FFF);
        });
    }
    void placeAll(std::int16_t x, std::int16_t y) {
        for (Particle& p : particles) p = Particle{x, y, 255};
    }
    std::size_t drawCount = 0;
    std::uint32_t state = 4711;
};

TEST_F(ParticlesTest, StartAtTheBottomCentreAndSpreadAtMostThree) {
    for (Particle& p : particles) p = Particle{1, 2, 3};
    initParticles();
    for (const Particle& p : particles) {
        EXPECT_EQ(p.x, 160);
        EXPECT_EQ(p.y, 199);
        EXPECT_EQ(p.colour, 255);
    }
    countDraws();
    particlesWander();
    std::set<int> columns;
    for (const Particle& p : particles) {
        EXPECT_TRUE(p.x >= 157 && p.x <= 163) << p.x;
        EXPECT_TRUE(p.y >= 196 && p.y <= 199) << p.y;
        columns.insert(p.x);
    }
    EXPECT_EQ(columns.size(), 7u);
}

// Each particle takes four draws (wander) or three (fall), whatever the positions
// and whatever the draws decide.
TEST_F(ParticlesTest, DrawsPerStepDoNotDependOnThePositions) {
    const std::pair<std::int16_t, std::int16_t> positions[] = {{160, 199}, {0, 0}, {319, 199}, {0, 199}};
    for (auto [x, y] : positions) {
        placeAll(x, y);
        particles[599] = Particle{200, 50, 255};
        countDraws();
        for (int step = 0; step < 5; ++step) particlesWander();
        EXPECT_EQ(drawCount, 5u * 2400) << x << ", " << y;
        countDraws();
        for (int step = 0; step < 5; ++step) particlesFall();
        EXPECT_EQ(drawCount, 5u * 1800) << x << ", " << y;
    }
}

// d1 picks the direction of x (even adds), d2 its distance (mod 4); d3 and d4 the
// same for y in the wander step; in the fall step d3 is added to y.
TEST_F(ParticlesTest, MovesAndClampsAtAllFourEdges) {
    struct Case {
        bool fall;
        std::int16_t x, y;
        std::vector<int> draws;
        std::int16_t endX, endY;
    };
    const Case cases[] = {
        {false, 100, 100, {32766, 32767, 32767, 32765}, 103, 99},
        {false, 100, 100, {1, 6, 2, 9}, 98, 101},
        {false, 0, 100, {1, 3, 0, 0}, 0, 100},
        {false, 319, 100, {0, 3, 0, 0}, 319, 100},
        {false, 100, 0, {0, 0, 1, 3}, 100, 0},
        {false, 100, 199, {0, 0, 0, 3}, 100, 199},
        {false, 1, 198, {1, 3, 2, 7}, 0, 199},
        {false, 318, 1, {4, 7, 3, 11}, 319, 0},
        {true, 100, 50, {1, 2, 3}, 98, 53},
        {true, 100, 50, {32766, 32765, 32766}, 101, 52},
        {true, 0, 10, {1, 3, 2}, 0, 12},
        {true, 319, 10, {0, 3, 0}, 319, 10},
        {true, 100, 199, {0, 0, 3}, 100, 199},
        {true, 5, 197, {3, 32767, 32767}, 2, 199},
    };
    for (const Case& c : cases) {
        placeAll(c.x, c.y);
        scriptDraws(c.draws);
        if (c.fall)
            particlesFall();
        else
            particlesWander();
        SCOPED_TRACE(testing::Message() << (c.fall ? "fall" : "wander") << " from " << c.x << ", " << c.y);
        for (int i : {0, 1, 599}) {
            EXPECT_EQ(particles[i].x, c.endX) << "particle " << i;
            EXPECT_EQ(particles[i].y, c.endY) << "particle " << i;
        }
    }
}

// The layer is cleared and redrawn in workBuffer and replaces the whole of backBuffer;
// neither spare byte is touched. Draws of 0 leave every particle in place.
TEST_F(ParticlesTest, LayerReplacesBackBuffer) {
    for (bool fall : {false, true}) {
        std::memset(*backBuffer, 0x5A, 64000);
        (*backBuffer)[64000] = 0x77;
        std::memset(*workBuffer, 0x33, 64000);
        (*workBuffer)[64000] = 0x66;
        placeAll(160, 199);
        particles[0] = Particle{0, 0, 255};
        particles[300] = Particle{5, 7, 0x0112};
        particles[301] = Particle{5, 7, 0x01FE};  // later, and only its low 8 bits
        particles[599] = Particle{319, 199, 255};
        test::forceDraws(0);
        fall ? particlesFall() : particlesWander();

        std::vector<std::uint8_t> layer(64000, 0);
        layer[0] = 255;
        layer[7 * 320 + 5] = 0xFE;
        layer[199 * 320 + 160] = 255;
        layer[199 * 320 + 319] = 255;
        EXPECT_TRUE(std::equal(layer.begin(), layer.end(), *backBuffer)) << (fall ? "fall" : "wander");
        EXPECT_TRUE(std::equal(layer.begin(), layer.end(), *workBuffer));
        EXPECT_EQ((*backBuffer)[64000], 0x77);
        EXPECT_EQ((*workBuffer)[64000], 0x66);
    }
}

}  // namespace
