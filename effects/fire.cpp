// fire.cpp: the fire, computed in place on backBuffer (its 32-bit form: fire32.cpp).
//
// Each step seeds rows 197 and 198 with random heat (72 to 127), lets it rise through
// rows 197 up to 0 in one in-place pass, and blanks rows 198 and 199. Reads and writes
// backBuffer only (its spare byte is read, never written); keeps no state of its own:
// the picture in backBuffer is the whole fire.
#include "effects/fire.h"

#include <cstddef>
#include <cstring>

#include "display/video.h"
#include "effects/fire_rule.h"
#include "effects/word_form.h"
#include "platform/machine.h"

const FireStepTable fireStepTable;

namespace {

constexpr std::uint8_t coolestSeed = 72;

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
// max(((sum + written) >> 3) - 1, 32).
//
// That step still makes each pixel wait for the one before, so the row is cut into
// pieces run side by side. Every piece but the first starts from a guess a few pixels
// early (guessRun); since the carried value enters divided by 8, chains from
// different values meet within a few pixels, and once they agree on one pixel they
// agree on every pixel after it. Where the pieces meet, the guessed value is checked
// against the true one left by the piece before, and a piece whose guess was wrong is
// done again from the true value: the pass is the reference's.
//
// Where SSE2 is there the row is cut into 8 pieces, one per 16-bit lane of a vector
// (the compiler's vector extension); blocks of 8 sums are turned so that one vector
// holds one step of all 8 pieces. Without it, 5 pieces in
// plain code, the step looked up in fireStepTable.
namespace {

constexpr int guessRun = 8;
constexpr int sumsBefore = guessRun;  // rowSums has room for the first piece's guess, unused

inline std::size_t carriedStep(std::size_t sum, std::size_t written) {
    return fireStepTable.values[sum + written];
}

// Redoes, from the true value, every piece whose guess (guessed[c], the value before
// its first pixel) is not the value the piece before it ended on (ended[c - 1]).
void redoWrongGuesses(const std::uint16_t* sums, std::uint8_t* target, const std::size_t* guessed,
                      std::size_t* ended, int chains, int chainPixels) {
    for (int c = 1; c < chains; ++c) {
        if (guessed[c] == ended[c - 1]) continue;
        std::size_t value = ended[c - 1];
        for (int x = c * chainPixels; x < (c + 1) * chainPixels; ++x) {
            value = carriedStep(sums[x], value);
            target[x] = std::uint8_t(value);
        }
        ended[c] = value;
    }
}

#if defined(__SSE2__)

constexpr int fireChains = 8;
constexpr int chainPixels = screenWidth / fireChains;
static_assert(chainPixels % 8 == 0, "a piece is whole blocks of 8");

typedef std::int16_t Lanes __attribute__((vector_size(16)));
typedef std::uint8_t LaneBytes __attribute__((vector_size(8)));

// Transposes 8 vectors of 8 lanes: lane k of v[c] goes to lane c of v[k].
inline void transpose8x8(Lanes* v) {
    Lanes b[8], d[8];
    for (int i = 0; i < 4; ++i) {
        b[2 * i] = __builtin_shufflevector(v[2 * i], v[2 * i + 1], 0, 8, 1, 9, 2, 10, 3, 11);
        b[2 * i + 1] = __builtin_shufflevector(v[2 * i], v[2 * i + 1], 4, 12, 5, 13, 6, 14, 7, 15);
    }
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            d[4 * i + 2 * j] = __builtin_shufflevector(b[4 * i + j], b[4 * i + j + 2], 0, 1, 8, 9, 2, 3, 10, 11);
            d[4 * i + 2 * j + 1] = __builtin_shufflevector(b[4 * i + j], b[4 * i + j + 2], 4, 5, 12, 13, 6, 7, 14, 15);
        }
    for (int i = 0; i < 4; ++i) {
        v[2 * i] = __builtin_shufflevector(d[i], d[i + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        v[2 * i + 1] = __builtin_shufflevector(d[i], d[i + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

// Loads the block of 8 sums at x0 of every piece, turned, less 8: then the step is
// max((v + written) >> 3, 32), the same as ((s >> 3) - 1) floored.
inline void loadTurned(const std::uint16_t* sums, int x0, Lanes* v) {
    for (int c = 0; c < fireChains; ++c) {
        std::memcpy(&v[c], sums + c * chainPixels + x0, sizeof(Lanes));
        v[c] -= 8;
    }
    transpose8x8(v);
}

inline Lanes laneStep(Lanes v, Lanes written) {
    const Lanes value = (v + written) >> 3;
    return value > floorValue ? value : Lanes{} + floorValue;
}

void carryRow(const std::uint16_t* sums, std::uint8_t* target, std::size_t first) {
    Lanes v[8];
    Lanes w = Lanes{} + floorValue;
    loadTurned(sums, -guessRun, v);  // the first piece's lane reads the unused room
    for (int k = 0; k < guessRun; ++k) w = laneStep(v[k], w);
    w[0] = std::int16_t(first);
    std::size_t guessed[fireChains];
    for (int c = 0; c < fireChains; ++c) guessed[c] = std::size_t(w[c]);

    for (int x0 = 0; x0 < chainPixels; x0 += 8) {
        loadTurned(sums, x0, v);
        for (int k = 0; k < 8; ++k) v[k] = w = laneStep(v[k], w);
        transpose8x8(v);
        for (int c = 0; c < fireChains; ++c) {
            const LaneBytes bytes = __builtin_convertvector(v[c], LaneBytes);
            std::memcpy(target + c * chainPixels + x0, &bytes, sizeof bytes);
        }
    }
    std::size_t ended[fireChains];
    for (int c = 0; c < fireChains; ++c) ended[c] = std::size_t(w[c]);
    redoWrongGuesses(sums, target, guessed, ended, fireChains, chainPixels);
}

#else

constexpr int fireChains = 5;
constexpr int chainPixels = screenWidth / fireChains;

void carryRow(const std::uint16_t* sums, std::uint8_t* target, std::size_t first) {
    std::size_t written[fireChains];
    written[0] = first;
    for (int c = 1; c < fireChains; ++c) written[c] = floorValue;
    for (int k = 0; k < guessRun; ++k)
        for (int c = 1; c < fireChains; ++c) {
            const int x = c * chainPixels - guessRun + k;
            written[c] = carriedStep(sums[x], written[c]);
        }
    std::size_t guessed[fireChains];
    for (int c = 0; c < fireChains; ++c) guessed[c] = written[c];

    for (int k = 0; k < chainPixels; ++k)
        for (int c = 0; c < fireChains; ++c) {
            const int x = c * chainPixels + k;
            written[c] = carriedStep(sums[x], written[c]);
            target[x] = std::uint8_t(written[c]);
        }
    redoWrongGuesses(sums, target, guessed, written, fireChains, chainPixels);
}

#endif

}  // namespace

namespace {

// Whether a row holds a byte above the floor: most rows hold none, which one pass of
// ORs finds.
bool rowAboveFloor(const std::uint8_t* row) {
    const auto* words = reinterpret_cast<const FourPixels*>(row);
    std::uint32_t all = 0;
    for (int g = 0; g < fireGroups; g += 4) all |= words[g] | words[g + 1] | words[g + 2] | words[g + 3];
    return (all | floorBytes) != floorBytes;
}

}  // namespace

// Above the flames the fire is the floor: where a source row's neighbours (the bytes
// from the start of the row above to the first byte of the row two below) are all at
// most 32 and so is its first carried value, every step gives 31 raised to 32, and
// the row written is 32 throughout. Each row's "holds a byte other than 0 or 32"
// (rowAboveFloor) is known before the pass and kept as the pass writes the rows.
void firePropagate() {
    if constexpr (fastWordForm == WordForm::registers32) {
        firePropagate32();
        return;
    }
    std::uint8_t* b = *backBuffer;
    bool hot[screenHeight];
    for (int y = 0; y < screenHeight; ++y) hot[y] = rowAboveFloor(b + y * screenWidth);
    std::uint16_t rowSumsWithRoom[sumsBefore + screenWidth] = {};
    std::uint16_t* rowSums = rowSumsWithRoom + sumsBefore;
    for (int y = seedRowLow; y >= 1; --y) {
        const int row = y * screenWidth;
        const std::uint8_t* s = b + row;
        std::uint8_t* target = b + row - screenWidth;
        const std::uint8_t first = row >= 321 ? b[row - 321] : 0;
        if (!hot[y - 1] && !hot[y] && !hot[y + 1] && b[row + 2 * screenWidth] <= floorValue && first <= floorValue) {
            std::memset(target, floorValue, screenWidth);
            hot[y - 1] = false;
            continue;
        }
        for (int x = 0; x < screenWidth; ++x)
            rowSums[x] = std::uint16_t(s[x - 319] + s[x - 1] + s[x] + s[x + 1] + s[x + 319] + s[x + 320] + s[x + 321]);
        carryRow(rowSums, target, first);
        hot[y - 1] = rowAboveFloor(target);
    }
}

void fireSeedsReference() {
    std::uint8_t* b = *backBuffer;
    for (int x = 0; x < screenWidth; ++x) {
        std::uint8_t seed = std::uint8_t(randomBelow(128));
        while (seed < coolestSeed) seed = std::uint8_t(randomBelow(128));
        b[seedRowLow * screenWidth + x] = seed;
        b[seedRowHigh * screenWidth + x] = seed;
    }
}

// The draws taken in batches (crtRandomDraws) of one for every column still without a
// seed, at most batchDraws at a time: no more are drawn than the reference draws.
// randomBelow(128) of a draw (0 to 32767) is the draw over 256. On the DOS program a
// call of the generator and randomBelow's product cost some 80 of a 486's cycles a
// draw, and a frame takes about 730 draws. (The batch is small: the DOS program's
// stack is.)
constexpr int batchDraws = 32;

void fireSeeds() {
    std::uint8_t* b = *backBuffer;
    std::int16_t draws[batchDraws];
    int x = 0;
    while (x < screenWidth) {
        const int count = screenWidth - x < batchDraws ? screenWidth - x : batchDraws;
        crtRandomDraws(draws, count);
        for (int k = 0; k < count; ++k) {
            const auto seed = std::uint8_t(draws[k] >> 8);
            if (seed < coolestSeed) continue;
            b[seedRowLow * screenWidth + x] = seed;
            b[seedRowHigh * screenWidth + x] = seed;
            ++x;
        }
    }
}

void fireFrame() {
    std::uint8_t* b = *backBuffer;
    fireSeeds();
    firePropagate();
    for (int x = 0; x < screenWidth; ++x) {
        b[198 * screenWidth + x] = 0;
        b[199 * screenWidth + x] = 0;
    }
}
