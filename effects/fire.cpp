// fire.cpp: the fire, computed in place on backBuffer.
//
// Each step seeds rows 197 and 198 with random heat (72 to 127), lets it rise through
// rows 197 up to 0 in one in-place pass, and blanks rows 198 and 199. Reads and writes
// backBuffer only (its spare byte is read, never written); keeps no state of its own:
// the picture in backBuffer is the whole fire.
#include "effects/fire.h"

#include <cstddef>
#include <cstring>

#include "display/video.h"
#include "effects/word_form.h"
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
// plain code, the step looked up in stepTable.
namespace {

constexpr int guessRun = 8;
constexpr int sumsBefore = guessRun;  // rowSums has room for the first piece's guess, unused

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

// The form for a 32-bit register machine, where what counts is the instructions run,
// not how long each pixel waits for the one before: one chain, source after source.
// A source's seven neighbours are three columns' pairs (the pixel in the source's row
// and the one below it, at x - 1, x and x + 1: the linear i + k and i + 320 + k) and
// the pixel i - 319; a column's pair is made once and serves three sources.
//
// Most of the fire is the floor: where every neighbour of a source is at most 32 and
// the carried value is 32, the step gives 32 again, (7 * 32 + 32) / 8 - 1 = 31 raised
// to 32, and so does the next source. So each row is looked at in groups of four
// pixels (hotGroups: the groups holding a byte above 32), and a group of sources
// whose neighbours' groups are all cold, reached with the carried value at 32, is
// four bytes of 32 written at once. The first and last groups, whose sources have
// neighbours at the other end of a row, are always passed.
namespace {

constexpr int fireGroups = screenWidth / 4;
constexpr int maskWords = (fireGroups + 31) / 32;
static_assert(screenWidth % 4 == 0 && fireGroups <= 96, "a row is whole groups, in three mask words");
constexpr std::uint32_t floorBytes = 0x20202020u;  // four pixels at the floor

// Bit g % 32 of word g / 32: group g of the row holds a byte above the floor.
std::uint32_t hotGroups[screenHeight][maskWords];

typedef std::uint32_t __attribute__((may_alias, aligned(1))) FourPixels;

// Whether one of the four bytes of v is above 32: (b + 95) reaches 128 from 33 on.
inline bool aboveFloor(std::uint32_t v) {
    if ((v | floorBytes) == floorBytes) return false;  // each byte 0 or 32: most of them
    return ((v + 0x5F5F5F5Fu) | v) & 0x80808080u;
}

inline bool maskBit(const std::uint32_t* mask, int g) {
    return (mask[g >> 5] >> (g & 31)) & 1u;
}

// The first group from g on whose bit is `set` (set or clear); fireGroups if none.
inline int nextGroup(const std::uint32_t* mask, int g, bool set) {
    while (g < fireGroups) {
        std::uint32_t bits = (set ? mask[g >> 5] : ~mask[g >> 5]) >> (g & 31);
        if (bits) {
            g += __builtin_ctz(bits);
            return g < fireGroups ? g : fireGroups;
        }
        g = (g | 31) + 1;
    }
    return fireGroups;
}

// Marks in mask the groups from..to-1 of row that hold a byte above the floor (hot,
// one of the tests above). A mask word is made in a register, its bit moving on by
// one a group, and ORed in once: no shift by a count (3 cycles on a 486) and no
// memory written a group.
// (Kept apart: inlined, its values went to the stack.)
template <bool (*hot)(std::uint32_t)>
[[gnu::noinline]] void markHotGroups(const std::uint8_t* row, std::uint32_t* mask, int from, int to) {
    const auto* words = reinterpret_cast<const FourPixels*>(row);
    for (int g = from; g < to;) {
        const int wordEnd = (g | 31) + 1 < to ? (g | 31) + 1 : to;
        const FourPixels* word = words + g;
        const FourPixels* const end = words + wordEnd;
        std::uint32_t bit = 1u << (g & 31), bits = 0;
        do {
            if (hot(*word)) bits |= bit;
            bit += bit;
        } while (++word != end);
        mask[g >> 5] |= bits;
        g = wordEnd;
    }
}

// A row the pass has just written holds no byte below the floor: there a group is hot
// when it is not four bytes of 32.
inline bool notFloor(std::uint32_t v) {
    return v != floorBytes;
}

// Whether a row holds a byte above the floor: most rows hold none, which one pass of
// ORs finds.
bool rowAboveFloor(const std::uint8_t* row) {
    const auto* words = reinterpret_cast<const FourPixels*>(row);
    std::uint32_t all = 0;
    for (int g = 0; g < fireGroups; g += 4) all |= words[g] | words[g + 1] | words[g + 2] | words[g + 3];
    return (all | floorBytes) != floorBytes;
}

// The 32-bit form's look at a row before the pass: hot (a byte above the floor), or
// else whether every byte is 32 (floorRow), which the pass need not write again.
// (Kept apart, its two words in registers.)
enum RowKind : std::uint8_t { coldRow, floorRow, hotRow };
std::uint8_t rowKinds[screenHeight];

[[gnu::noinline]] RowKind rowKind(const std::uint8_t* row) {
    const auto* word = reinterpret_cast<const FourPixels*>(row);
    const FourPixels* const end = word + fireGroups;
    // A hot row is known at its first hot byte. In a row that is not hot every byte is
    // 0 or 32, and all 32 when the AND of its words is 32 in every byte.
    std::uint32_t all = ~0u;
    do {
        const std::uint32_t a = word[0], b = word[1];
        std::uint32_t some = a | b, every = a & b;
        const std::uint32_t c = word[2], d = word[3];
        some |= c | d;
        every &= c & d;
        if ((some | floorBytes) != floorBytes) return hotRow;
        all &= every;
        word += 4;
    } while (word != end);
    return all == floorBytes ? floorRow : coldRow;
}

// Above this many rows with a hot byte (the first steps of the fire scene, which burn
// through the logo), the groups' bookkeeping costs more than it saves: every source
// is passed.
constexpr int mostlyHotRows = 140;

// Sources x .. end - 1 of the row at s (an even count), from the carried value
// written; returns the last one written. (Kept apart, with one pointer for the
// source, its row and the row below: then the values stay in a 386's registers.)
[[gnu::noinline]] std::uint32_t fireRun(std::uint8_t* s, int x, int end, std::uint32_t written) {
    std::uint8_t* p = s + x;
    std::uint8_t* const last = s + end;
#if defined(__i386__) && defined(__GNUC__)
    // Written out for the 486 and the Pentium: the compiler widens each byte with movzx
    // (3 cycles on a 486, unpaired on a Pentium) and, short of registers, keeps values on
    // the stack. Here a byte is a register cleared and its low byte loaded (a cycle each,
    // and they pair), the two pairs and the carried value stay in registers, and the
    // instructions are ordered so that neighbours pair: 32 instructions for two sources.
    // ecx: the pair of column x - 1 (left), edi: that of x (middle), ebx: written.
    std::uint32_t left = p[-1] + p[319], middle = p[0] + p[320];
    std::uint32_t right, scratch;
    asm volatile(
        "1:\n\t"
        "xorl %%eax, %%eax\n\t"
        "xorl %%edx, %%edx\n\t"
        "movb 1(%[p]), %%al\n\t"
        "movb 321(%[p]), %%dl\n\t"
        "addl %%edx, %%eax\n\t"           // the pair of column x + 1 (right)
        "xorl %%edx, %%edx\n\t"
        "movb -319(%[p]), %%dl\n\t"
        "addl %%eax, %[middle]\n\t"       // x and x + 1, shared by both sources
        "addl %[left], %%edx\n\t"
        "addl %[middle], %%edx\n\t"
        "addl %[written], %%edx\n\t"
        "xorl %[written], %[written]\n\t"
        "movb %c[table](%%edx), %b[written]\n\t"
        "movb %b[written], -320(%[p])\n\t"
        "xorl %[left], %[left]\n\t"       // source x + 1: left is free for column x + 2
        "xorl %%edx, %%edx\n\t"
        "movb 2(%[p]), %b[left]\n\t"
        "movb 322(%[p]), %%dl\n\t"
        "addl %%edx, %[left]\n\t"
        "xorl %%edx, %%edx\n\t"
        "movb -318(%[p]), %%dl\n\t"
        "addl %[middle], %%edx\n\t"
        "addl %[left], %%edx\n\t"
        "addl %[written], %%edx\n\t"
        "xorl %[written], %[written]\n\t"
        "movb %c[table](%%edx), %b[written]\n\t"
        "movb %b[written], -319(%[p])\n\t"
        "movl %[left], %[middle]\n\t"     // the pairs of columns x + 1 and x + 2
        "movl %%eax, %[left]\n\t"
        "addl $2, %[p]\n\t"
        "cmpl %[last], %[p]\n\t"
        "jne 1b"
        : [p] "+r"(p), [left] "+c"(left), [middle] "+D"(middle), [written] "+b"(written), "=&a"(right),
          "=&d"(scratch)
        : [last] "g"(last), [table] "i"(stepTable.values)
        : "cc", "memory");
    return written;
#else
    std::uint32_t left = p[-1] + p[319];  // the pairs of columns x - 1 and x
    std::uint32_t middle = p[0] + p[320];
    do {
        const std::uint32_t right = p[1] + p[321];
        middle += right;  // x and x + 1, shared by both sources
        written = stepTable.values[left + middle + p[-319] + written];
        p[-screenWidth] = std::uint8_t(written);
        left = right;
        const std::uint32_t next = p[2] + p[322];
        written = stepTable.values[middle + next + p[-318] + written];
        p[1 - screenWidth] = std::uint8_t(written);
        middle = next;
        p += 2;
    } while (p != last);
    return written;
#endif
}

}  // namespace

void firePropagate32() {
    std::uint8_t* b = *backBuffer;
    static_assert(fireGroups % 4 == 0, "a row is whole sets of four groups");
    int hotRows = 0;
    for (int y = 0; y < screenHeight; ++y) {
        for (int k = 0; k < maskWords; ++k) hotGroups[y][k] = 0;
        rowKinds[y] = rowKind(b + y * screenWidth);
        if (rowKinds[y] == hotRow) {
            hotGroups[y][0] = 1;  // marked below, group by group, if the groups are looked at
            ++hotRows;
        }
    }
    if (hotRows > mostlyHotRows) {
        for (int y = seedRowLow; y >= 1; --y) {
            const int row = y * screenWidth;
            fireRun(b + row, 0, screenWidth, row >= 321 ? b[row - 321] : 0);
        }
        return;
    }
    for (int y = 0; y < screenHeight; ++y)
        if (hotGroups[y][0]) {
            hotGroups[y][0] = 0;
            markHotGroups<aboveFloor>(b + y * screenWidth, hotGroups[y], 0, fireGroups);
        }
    for (int y = seedRowLow; y >= 1; --y) {
        const int row = y * screenWidth;
        std::uint8_t* s = b + row;
        std::uint8_t* target = s - screenWidth;
        // The groups to pass: those with a hot group beside them or below it in the
        // row above (read before it is written), the source row or the row below.
        std::uint32_t near[maskWords], passed[maskWords];
        for (int k = 0; k < maskWords; ++k) near[k] = hotGroups[y - 1][k] | hotGroups[y][k] | hotGroups[y + 1][k];
        for (int k = 0; k < maskWords; ++k) {
            passed[k] = near[k] | near[k] << 1 | near[k] >> 1;
            if (k > 0) passed[k] |= near[k - 1] >> 31;
            if (k + 1 < maskWords) passed[k] |= near[k + 1] << 31;
        }
        passed[0] |= 1u;
        passed[(fireGroups - 1) >> 5] |= 1u << ((fireGroups - 1) & 31);

        std::uint32_t* written = hotGroups[y - 1];
        for (int k = 0; k < maskWords; ++k) written[k] = 0;
        std::uint32_t carried = row >= 321 ? b[row - 321] : 0;
        for (int g = 0; g < fireGroups;) {
            if (carried == floorValue && !maskBit(passed, g)) {
                const int end = nextGroup(passed, g, true);  // the last group is always passed
                // A target row all 32 (most of the sky above the flames) keeps its bytes.
                if (rowKinds[y - 1] != floorRow) fillDwords(target + 4 * g, floorBytes, end - g);
                g = end;
                continue;
            }
            const int end = nextGroup(passed, g + 1, false);
            carried = fireRun(s, 4 * g, 4 * end, carried);
            markHotGroups<notFloor>(target, written, g, end);
            g = end;
        }
    }
}

// Above the flames the fire is the floor: where a source row's neighbours (the bytes
// from the start of the row above to the first byte of the row two below) are all at
// most 32 and so is its first carried value, every step gives 31 raised to 32, and
// the row written is 32 throughout. Each row's "holds a byte other than 0 or 32"
// (rowAboveFloor, above) is known before the pass and kept as the pass writes the rows.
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
