// fire.cpp: the fire, computed in place on backBuffer.
//
// Each step seeds rows 197 and 198 with random heat (72 to 127), lets it rise through
// rows 197 up to 0 in one in-place pass, and blanks rows 198 and 199. Reads and writes
// backBuffer only (its spare byte is read, never written); keeps no state of its own:
// the picture in backBuffer is the whole fire.
#include "effects/fire.h"

#include <cstddef>

#include "display/video.h"
#include "platform/machine.h"

namespace {

constexpr int seedRowLow = 198;   // the bottom seed row, the pass's first source row
constexpr int seedRowHigh = 197;
constexpr std::uint8_t coolestSeed = 72;
constexpr int floorValue = 32;    // the fire never writes below 32

}  // namespace

std::int16_t randomBelow(std::int16_t n) {
    std::int32_t draw = crtRandom();
    return std::int16_t(draw * n / 32768);
}

void firePropagateReference() {
    std::uint8_t* b = *backBuffer;
    for (int y = seedRowLow; y >= 1; --y) {
        // The above-left neighbour of every source but the first of a row is the pixel
        // the previous source has just written; it is carried over rather than read
        // back. The first source's is (319, y - 2), or for row 1 index -1, which counts as 0.
        int row = y * screenWidth;
        std::uint8_t written = row >= 321 ? b[row - 321] : 0;
        for (int x = 0; x < screenWidth; ++x) {
            // Linear neighbours: at the ends of a row they are pixels of the adjacent
            // rows; the last source of row 198 reads the spare byte at 64000 as below-right.
            int i = row + x;
            int others = b[i - 319] + b[i - 1] + b[i] + b[i + 1] + b[i + 319] + b[i + 320] + b[i + 321];
            int sum = others + written;  // the carried value last: it is the one that keeps the row waiting
            int value = (sum >> 3) - 1;
            written = std::uint8_t(value > floorValue ? value : floorValue);
            b[i - screenWidth] = written;
        }
    }
}

// The fast pass. In a source row every neighbour but the carried above-left one holds
// the same value from the row's first write to its last: the row below and the
// source's own row are final, and of the row above only pixels the row has not yet
// reached are read. So the seven sums are made for the whole row first (rowSums),
// and what is left to do pixel after pixel is the carried step, written =
// max(((sum + written) >> 3) - 1, 32), one add and one load from stepTable.
//
// That step still makes each pixel wait for the one before, so the row is cut into
// fireChains pieces run side by side. Every piece but the first starts from a guess
// a few pixels early (guessRun); since the carried value enters divided by 8, chains
// from different values meet within a few pixels, and once they agree on one pixel
// they agree on every pixel after it. Where the pieces meet, the guessed value is
// checked against the true one left by the piece before, and a piece whose guess was
// wrong is done again from the true value: the pass is the reference's.
namespace {

constexpr int fireChains = 5;
constexpr int chainPixels = screenWidth / fireChains;
constexpr int guessRun = 8;

// max((s >> 3) - 1, 32) for every sum of seven neighbours and the carried value.
struct StepTable {
    std::uint8_t values[7 * 255 + 255 + 1];
    StepTable() {
        for (int s = 0; s < int(sizeof values); ++s) {
            int value = (s >> 3) - 1;
            values[s] = std::uint8_t(value > floorValue ? value : floorValue);
        }
    }
};
const StepTable stepTable;

inline std::size_t carriedStep(std::size_t sum, std::size_t written) {
    return stepTable.values[sum + written];
}

}  // namespace

void firePropagate() {
    std::uint8_t* b = *backBuffer;
    std::uint16_t rowSums[screenWidth];
    for (int y = seedRowLow; y >= 1; --y) {
        const int row = y * screenWidth;
        const std::uint8_t* s = b + row;
        for (int x = 0; x < screenWidth; ++x)
            rowSums[x] = std::uint16_t(s[x - 319] + s[x - 1] + s[x] + s[x + 1] + s[x + 319] + s[x + 320] + s[x + 321]);
        std::uint8_t* target = b + row - screenWidth;

        std::size_t written[fireChains];
        written[0] = row >= 321 ? b[row - 321] : 0;
        for (int c = 1; c < fireChains; ++c) written[c] = floorValue;
        for (int k = 0; k < guessRun; ++k)
            for (int c = 1; c < fireChains; ++c) {
                const int x = c * chainPixels - guessRun + k;
                written[c] = carriedStep(rowSums[x], written[c]);
            }
        std::size_t guessed[fireChains];
        for (int c = 0; c < fireChains; ++c) guessed[c] = written[c];

        for (int k = 0; k < chainPixels; ++k)
            for (int c = 0; c < fireChains; ++c) {
                const int x = c * chainPixels + k;
                written[c] = carriedStep(rowSums[x], written[c]);
                target[x] = std::uint8_t(written[c]);
            }

        std::size_t last = written[0];
        for (int c = 1; c < fireChains; ++c) {
            if (guessed[c] != last) {
                std::size_t value = last;
                for (int x = c * chainPixels; x < (c + 1) * chainPixels; ++x) {
                    value = carriedStep(rowSums[x], value);
                    target[x] = std::uint8_t(value);
                }
                written[c] = value;
            }
            last = written[c];
        }
    }
}

void fireFrame() {
    std::uint8_t* b = *backBuffer;
    for (int x = 0; x < screenWidth; ++x) {
        std::uint8_t seed = std::uint8_t(randomBelow(128));
        while (seed < coolestSeed) seed = std::uint8_t(randomBelow(128));
        b[seedRowLow * screenWidth + x] = seed;
        b[seedRowHigh * screenWidth + x] = seed;
    }
    firePropagate();
    for (int x = 0; x < screenWidth; ++x) {
        b[198 * screenWidth + x] = 0;
        b[199 * screenWidth + x] = 0;
    }
}
