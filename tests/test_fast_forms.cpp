// test_fast_forms.cpp: the effects' fast forms against their plain references, on
// random pictures and phases. Each case fills the buffers with random bytes (or with
// a picture of a kind the show gives the effect), runs the reference on one copy
// and the fast form on another, and wants every byte of all three frame buffers,
// spare bytes included, and every value handed back, to be the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "display/video.h"
#include "effects/double_plasma_rotation.h"
#include "effects/fire.h"
#include "effects/font.h"
#include "effects/particles.h"
#include "effects/plasma.h"
#include "effects/plasma_rotation.h"
#include "effects/trig.h"
#include "effects/twist.h"
#include "pc/emulator.h"
#include "pc/test_hooks.h"
#include "platform/machine.h"
#include "support.h"

namespace {

using Buffers = std::vector<std::uint8_t>;

Buffers allBuffers() {
    Buffers all;
    for (const FrameBuffer* buffer : {backBuffer, workBuffer, extraBuffer})
        all.insert(all.end(), *buffer, *buffer + sizeof(FrameBuffer));
    return all;
}

void restoreBuffers(const Buffers& all) {
    std::size_t at = 0;
    for (FrameBuffer* buffer : {backBuffer, workBuffer, extraBuffer}) {
        std::memcpy(*buffer, all.data() + at, sizeof(FrameBuffer));
        at += sizeof(FrameBuffer);
    }
}

// The first index where two pictures of all buffers differ, or -1.
long firstDifference(const Buffers& a, const Buffers& b) {
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return long(i);
    return -1;
}

// Runs the reference and then the fast form, each from the buffers as they are now
// and from what `restore` puts back of anything else they read; returns the first
// byte of the three buffers where the fast form's result differs, or -1. What else
// the forms hand back, the caller's forms keep and compare.
long fastFormDifference(const std::function<void()>& reference, const std::function<void()>& fast,
                        const std::function<void()>& restore = [] {}) {
    const Buffers before = allBuffers();
    restore();
    reference();
    const Buffers expected = allBuffers();
    restoreBuffers(before);
    restore();
    fast();
    return firstDifference(allBuffers(), expected);
}

enum class Picture { randomBytes, lowBytes, sparse, embers, edgeEmbers, flat, fireOfTheShow };

class FastFormTest : public test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        buildTrigTables();
    }

    void fill(Picture kind, std::mt19937& random) {
        for (FrameBuffer* buffer : {backBuffer, workBuffer, extraBuffer}) {
            for (std::size_t i = 0; i < sizeof(FrameBuffer); ++i) {
                switch (kind) {
                case Picture::randomBytes: (*buffer)[i] = std::uint8_t(random()); break;
                case Picture::lowBytes: (*buffer)[i] = std::uint8_t(random() % 40); break;
                case Picture::sparse: (*buffer)[i] = std::uint8_t(random() % 8 == 0 ? random() : 0); break;
                // The floor (32, or 0 where a layer was cleared) with a few hot bytes.
                case Picture::embers:
                    (*buffer)[i] = std::uint8_t(random() % 1000 == 0 ? random() : (i / 4000) % 2 ? 32 : 0);
                    break;
                // The floor, hot bytes only in the first and last two columns: a row's
                // ends are each other's neighbours.
                case Picture::edgeEmbers:
                    (*buffer)[i] = std::uint8_t((i % 320 < 2 || i % 320 > 317) && random() % 20 == 0 ? random() : 32);
                    break;
                case Picture::flat: (*buffer)[i] = std::uint8_t(i < 32000 ? 255 : 0); break;
                case Picture::fireOfTheShow: (*buffer)[i] = 0; break;
                }
            }
        }
        if (kind == Picture::fireOfTheShow) {
            crtSeedRandom(random() & 0xFFFF);
            for (int frame = 0; frame < 60; ++frame) fireFrame();
        }
    }
};

// The fire's pass, on pictures of every kind: random bytes (the sums vary most, so
// the chains' guesses fail most often), bytes below the floor, lone bright bytes on
// black (a piece's guess starts in the dark, its true value may not), a few hot bytes
// on the floor or on black (the 32-bit form passes only the groups of pixels near
// them, and those a hot carried value reaches), the same at the rows' ends, which are
// each other's neighbours, a picture half white and half black,
// and a flame as the show has it after 60 steps.
TEST_F(FastFormTest, FirePassIsTheReferences) {
    struct Case {
        Picture picture;
        unsigned seed;
        int pictures;
    };
    const Case cases[] = {
        {Picture::randomBytes, 1, 40},
        {Picture::randomBytes, 6, 40},
        {Picture::lowBytes, 2, 20},
        {Picture::sparse, 7, 40},
        {Picture::embers, 8, 40},
        {Picture::edgeEmbers, 9, 40},
        {Picture::flat, 3, 1},
        {Picture::fireOfTheShow, 4, 10},
    };
    for (const Case& c : cases) {
        std::mt19937 random(c.seed);
        for (int n = 0; n < c.pictures; ++n) {
            SCOPED_TRACE(testing::Message() << "case seed " << c.seed << " picture " << n);
            fill(c.picture, random);
            // The target's own fast form, then the one for 32-bit registers, on the same picture.
            const Buffers before = allBuffers();
            ASSERT_EQ(fastFormDifference(firePropagateReference, firePropagate), -1) << "the target's form";
            restoreBuffers(before);
            ASSERT_EQ(fastFormDifference(firePropagateReference, firePropagate32), -1) << "the 32-bit form";
        }
    }
}

// The plasma field, over phases of every kind (negative, beyond 255) and every
// incoming feedback value, into each of the buffers the show gives it, and chained
// over many fields as the scenes chain them. Random phases make the chains that start
// late meet the true chain nearly always. Where t = u + 128 the two column terms
// cancel, so each row's chain is the orbit of its row term alone and chains from
// different values often never meet: in about half of the 256 fields of that case a
// band starts from a wrong guess, and some 90 bands in all come out different when
// they are done again from the true value.
TEST_F(FastFormTest, PlasmaFieldIsTheReferences) {
    struct Case {
        const char* name;
        int fields;
        bool cancelling;  // t = u + 128 rather than a random t
    };
    const Case cases[] = {{"random phases", 300, false}, {"column terms cancel", 256, true}};
    std::mt19937 random(5);
    fill(Picture::randomBytes, random);
    FrameBuffer* const targets[] = {backBuffer, workBuffer, extraBuffer};
    // The target's own fast form, then the one for 32-bit registers.
    using Field = void (*)(FrameBuffer*, std::int16_t, std::int16_t, std::uint8_t&);
    struct FieldCase {
        Field field;
        const Case& c;
    };
    std::vector<FieldCase> fieldCases;
    for (Field field : {plasmaField, plasmaField32})
        for (const Case& c : cases) fieldCases.push_back({field, c});
    for (const FieldCase& fieldCase : fieldCases) {
        // Named, not a structured binding: a lambda may not capture one before C++20
        // (clang 14 refuses it).
        const Field field = fieldCase.field;
        const Case& c = fieldCase.c;
        SCOPED_TRACE(field == plasmaField ? "the target's fast form" : "the 32-bit form");
        std::uint8_t expectedP = 32, p = 32;
        for (int n = 0; n < c.fields; ++n) {
            const auto u = c.cancelling ? std::int16_t(n - 100) : std::int16_t(random());
            const auto t = c.cancelling ? std::int16_t(u + 128) : std::int16_t(random());
            if (n % 50 == 0) expectedP = p = std::uint8_t(random());
            FrameBuffer* target = targets[n % 3];
            SCOPED_TRACE(testing::Message() << c.name << ": field " << n << " u " << u << " t " << t << " p " << int(p));
            ASSERT_EQ(fastFormDifference([&] { plasmaFieldReference(target, u, t, expectedP); },
                                         [&] { field(target, u, t, p); }),
                      -1);
            ASSERT_EQ(p, expectedP);
        }
    }
}

// The three turns, at every table index the show can give them and at factor pairs
// of every sign and size it never gives (the runs must hold for any factors), each
// on a random picture: a wrong run end would leave or take a pixel at the edge of
// the readable source. Near the axes (sine 0 or small, cosine near +-128) blocks of
// columns read as runs of the source climbing or falling, some with one odd step.
TEST_F(FastFormTest, TurnsAreTheReferences) {
    // A turn at one table index (0..255) or, past the table, at one odd factor pair.
    using Run = void (*)(int index, std::int16_t sine, std::int16_t cosine);
    struct Turn {
        const char* name;
        Run fast, reference;
        bool tableOnly;  // the twist takes a table index, not factors
    };
    const Turn turns[] = {
        {"twist", [](int i, std::int16_t, std::int16_t) { twistFrame(std::int16_t(i)); },
         [](int i, std::int16_t, std::int16_t) { twistFrameReference(std::int16_t(i)); }, true},
        {"plasma rotation", [](int, std::int16_t s, std::int16_t c) { turnField(s, c); },
         [](int, std::int16_t s, std::int16_t c) { turnFieldReference(s, c); }, false},
        {"double, both fields", [](int, std::int16_t s, std::int16_t c) { sampleGrids(workBuffer, extraBuffer, s, c); },
         [](int, std::int16_t s, std::int16_t c) {
             sampleGridReference(workBuffer, 0, s, c);
             sampleGridReference(extraBuffer, 321, s, c);
         },
         false},
        {"double, fields swapped", [](int, std::int16_t s, std::int16_t c) { sampleGrids(extraBuffer, workBuffer, s, c); },
         [](int, std::int16_t s, std::int16_t c) {
             sampleGridReference(extraBuffer, 0, s, c);
             sampleGridReference(workBuffer, 321, s, c);
         },
         false},
        // The forms for 32-bit registers, wherever the tests run.
        {"twist, 32-bit", [](int i, std::int16_t, std::int16_t) { twistFrame<WordForm::registers32>(std::int16_t(i)); },
         [](int i, std::int16_t, std::int16_t) { twistFrameReference(std::int16_t(i)); }, true},
        {"plasma rotation, 32-bit", [](int, std::int16_t s, std::int16_t c) { turnField<WordForm::registers32>(s, c); },
         [](int, std::int16_t s, std::int16_t c) { turnFieldReference(s, c); }, false},
        {"double, 32-bit",
         [](int, std::int16_t s, std::int16_t c) { sampleGrids<WordForm::registers32>(workBuffer, extraBuffer, s, c); },
         [](int, std::int16_t s, std::int16_t c) {
             sampleGridReference(workBuffer, 0, s, c);
             sampleGridReference(extraBuffer, 321, s, c);
         },
         false},
    };
    struct Factors {
        std::int16_t sine, cosine;
    };
    std::vector<Factors> factors;
    for (int index = 0; index < 256; ++index) factors.push_back({sin128Table[index], cos128Table[index]});
    for (Factors odd : {Factors{128, 128}, Factors{-128, -128}, Factors{0, 0}, Factors{1, -1}, Factors{-127, 3},
                        Factors{64, -128}, Factors{-1, 0},
                        Factors{0, -128}, Factors{5, -128}, Factors{-2, 128}})
        factors.push_back(odd);

    std::mt19937 random(6);
    for (const Turn& turn : turns) {
        for (std::size_t n = 0; n < factors.size(); ++n) {
            if (turn.tableOnly && n >= 256) break;
            const Factors f = factors[n];
            SCOPED_TRACE(testing::Message() << turn.name << " case " << n << " sin " << f.sine << " cos " << f.cosine);
            fill(Picture::randomBytes, random);
            ASSERT_EQ(fastFormDifference([&] { turn.reference(int(n), f.sine, f.cosine); },
                                         [&] { turn.fast(int(n), f.sine, f.cosine); }),
                      -1);
        }
    }
}

// drawText on random pictures: texts of random codes (letters, the glyphs' other
// codes, codes of no glyph) of every length up to past 175, at left columns over the
// whole 16-bit range, where the cells' sum of eights wraps, and at columns near the
// screen's edges, on every row the caller may give. glyphScratch, the one thing
// drawText keeps, is compared too.
TEST_F(FastFormTest, TextIsTheReferences) {
    const char codes[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ!.64 a9\x8e\x8f\xff";
    const std::int16_t edges[] = {-1500, -1400, -9, -8, -7, -1, 0, 1, 7, 312, 313, 316, 319, 320, 32760, 32761,
                                  32767, -32768, -32760};
    std::mt19937 random(7);
    for (int n = 0; n < 400; ++n) {
        const int length = n < 3 ? n : int(random() % 200);
        std::string text;
        for (int k = 0; k < length; ++k)
            text += n % 4 == 3 ? char(1 + random() % 255) : codes[random() % (sizeof codes - 1)];
        const auto x = n % 2 ? edges[random() % std::size(edges)] : std::int16_t(random());
        const auto y = std::int16_t(random() % 185);
        SCOPED_TRACE(testing::Message() << "text " << n << " length " << length << " x " << x << " y " << y);
        fill(Picture::randomBytes, random);
        for (std::uint8_t& byte : glyphScratch) byte = std::uint8_t(random());
        const std::vector<std::uint8_t> scratchBefore(std::begin(glyphScratch), std::end(glyphScratch));
        std::vector<std::uint8_t> expectedScratch;
        ASSERT_EQ(fastFormDifference(
                      [&] {
                          drawTextReference(text.c_str(), x, y);
                          expectedScratch.assign(std::begin(glyphScratch), std::end(glyphScratch));
                      },
                      [&] { drawText(text.c_str(), x, y); },
                      [&] { std::memcpy(glyphScratch, scratchBefore.data(), sizeof glyphScratch); }),
                  -1);
        ASSERT_EQ(std::vector<std::uint8_t>(std::begin(glyphScratch), std::end(glyphScratch)), expectedScratch);
    }
}

// The particle steps, on random swarms (some particles off the screen, so the clamps
// act) and random pictures, from the runtime's generator at random seeds and from the
// tests' replacement of it: the buffers, the swarm and the generator's next draw.
TEST_F(FastFormTest, ParticleStepsAreTheReferences) {
    struct Step {
        const char* name;
        void (*fast)();
        void (*reference)();
    };
    const Step steps[] = {{"wander", particlesWander, particlesWanderReference},
                          {"fall", particlesFall, particlesFallReference}};
    std::mt19937 random(8);
    for (const Step& step : steps) {
        for (int n = 0; n < 40; ++n) {
            const bool replaced = n % 4 == 3;
            SCOPED_TRACE(testing::Message() << step.name << " swarm " << n << (replaced ? " replaced generator" : ""));
            fill(Picture::randomBytes, random);
            for (Particle& p : particles)
                p = Particle{std::int16_t(int(random() % 340) - 10), std::int16_t(int(random() % 220) - 10),
                             std::int16_t(random())};
            const std::uint32_t seed = random();
            const std::vector<Particle> swarm(std::begin(particles), std::end(particles));
            // The swarm and the generator as they were; the form's steps and the draw after them.
            std::uint32_t replacement = seed;
            auto restore = [&] {
                std::copy(swarm.begin(), swarm.end(), particles);
                replacement = seed;
                if (replaced)
                    pc::setRandomSource([&replacement] { return int((replacement = replacement * 69069u + 1) >> 17); });
                else
                    crtSeedRandom(seed);
            };
            auto run = [](void (*form)()) {
                form();
                const int next = crtRandom();
                pc::setRandomSource(nullptr);
                return next;
            };
            int expectedNext = 0, next = 0;
            std::vector<Particle> expectedSwarm;
            ASSERT_EQ(fastFormDifference(
                          [&] {
                              expectedNext = run(step.reference);
                              expectedSwarm.assign(std::begin(particles), std::end(particles));
                          },
                          [&] { next = run(step.fast); }, restore),
                      -1);
            for (int k = 0; k < particleCount; ++k) {
                ASSERT_EQ(particles[k].x, expectedSwarm[std::size_t(k)].x) << "particle " << k;
                ASSERT_EQ(particles[k].y, expectedSwarm[std::size_t(k)].y) << "particle " << k;
            }
            ASSERT_EQ(next, expectedNext);
        }
    }
}

}  // namespace
