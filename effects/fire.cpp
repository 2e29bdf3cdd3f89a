// fire.cpp: the fire, computed in place on backBuffer.
//
// Each step seeds rows 197 and 198 with random heat (72 to 127), lets it rise through
// rows 197 up to 0 in one in-place pass, and blanks rows 198 and 199. Reads and writes
// backBuffer only (its spare byte is read, never written); keeps no state of its own:
// the picture in backBuffer is the whole fire.
#include "effects/fire.h"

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

void firePropagate() {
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
