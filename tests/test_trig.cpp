// test_trig.cpp: the integer sine and cosine tables against their published values.
//
// The quarter-circle entries sit a hair below the next integer; a table built in
// single precision, rounded instead of truncated, or with 2 pi in place of 6.283185
// lands on 8 or 128 there, so these checks catch each of those slips.
#include <gtest/gtest.h>

#include <cstdlib>

#include "effects/trig.h"

namespace {

class TrigTables : public ::testing::Test {
protected:
    static void SetUpTestSuite() { buildTrigTables(); }
};

struct ValueRun {
    int first, last, value;
};

// sin8Table in full, as runs of equal values.
constexpr ValueRun sin8Runs[] = {
    {0, 5, 0},      {6, 10, 1},     {11, 15, 2},    {16, 21, 3},    {22, 27, 4},    {28, 34, 5},
    {35, 43, 6},    {44, 84, 7},    {85, 93, 6},    {94, 100, 5},   {101, 106, 4},  {107, 112, 3},
    {113, 117, 2},  {118, 122, 1},  {123, 133, 0},  {134, 138, -1}, {139, 143, -2}, {144, 149, -3},
    {150, 155, -4}, {156, 162, -5}, {163, 171, -6}, {172, 212, -7}, {213, 221, -6}, {222, 228, -5},
    {229, 234, -4}, {235, 240, -3}, {241, 245, -2}, {246, 250, -1}, {251, 255, 0},
};

// sin128Table entries 0 to 64.
constexpr int sin128Quarter[65] = {
    0,   3,   6,   9,   12,  15,  18,  21,  24,  28,  31,  34,  37,  40,  43,  46,  48,
    51,  54,  57,  60,  63,  65,  68,  71,  73,  76,  78,  81,  83,  85,  88,  90,  92,
    94,  96,  98,  100, 102, 104, 106, 108, 109, 111, 112, 114, 115, 117, 118, 119, 120,
    121, 122, 123, 124, 124, 125, 126, 126, 127, 127, 127, 127, 127, 127,
};

TEST_F(TrigTables, Sin8TableMatchesItsRunsEntryByEntry) {
    int covered = 0;
    for (const ValueRun& run : sin8Runs) {
        for (int i = run.first; i <= run.last; ++i) EXPECT_EQ(sin8Table[i], run.value) << "entry " << i;
        covered += run.last - run.first + 1;
    }
    EXPECT_EQ(covered, 256);
}

TEST_F(TrigTables, Sin128FirstQuarterMatches) {
    for (int i = 0; i <= 64; ++i) EXPECT_EQ(sin128Table[i], sin128Quarter[i]) << "entry " << i;
}

// With the first quarter these give every entry of both 128-tables.
TEST_F(TrigTables, SymmetriesHold) {
    for (int i = 0; i <= 128; ++i) {
        EXPECT_EQ(sin128Table[128 - i], sin128Table[i]) << "sin128 mirror at " << i;
        EXPECT_EQ(sin8Table[128 - i], sin8Table[i]) << "sin8 mirror at " << i;
    }
    for (int i = 1; i <= 255; ++i) {
        EXPECT_EQ(sin128Table[256 - i], -sin128Table[i]) << "sin128 odd at " << i;
        EXPECT_EQ(sin8Table[256 - i], -sin8Table[i]) << "sin8 odd at " << i;
        EXPECT_EQ(cos128Table[i], sin128Table[(i + 64) % 256]) << "cos128 at " << i;
    }
}

TEST_F(TrigTables, QuarterCircleEntriesStopShortOfFullAmplitude) {
    struct Case {
        const std::int16_t* table;
        const char* name;
        int index, value;
    } const cases[] = {
        {sin8Table, "sin8", 64, 7},       {sin8Table, "sin8", 192, -7},     {sin128Table, "sin128", 0, 0},
        {sin128Table, "sin128", 64, 127}, {sin128Table, "sin128", 128, 0},  {sin128Table, "sin128", 192, -127},
        {cos128Table, "cos128", 0, 128},  {cos128Table, "cos128", 64, 0},   {cos128Table, "cos128", 128, -127},
        {cos128Table, "cos128", 192, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.table[c.index], c.value) << c.name << "[" << c.index << "]";
}

TEST_F(TrigTables, OnlyCos128EntryZeroReachesFullAmplitude) {
    for (int i = 0; i < 256; ++i) {
        EXPECT_LT(std::abs(sin8Table[i]), 8) << "sin8 entry " << i;
        EXPECT_LT(std::abs(sin128Table[i]), 128) << "sin128 entry " << i;
        if (i > 0) {
            EXPECT_LT(std::abs(cos128Table[i]), 128) << "cos128 entry " << i;
        }
    }
    EXPECT_EQ(cos128Table[0], 128);
}

}  // namespace
