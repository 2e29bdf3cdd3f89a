// fire32.cpp: the fire's upward pass in the form for a 32-bit register machine
// (effects/word_form.h), the DOS program's; the tests hold it to the reference on
// every target.
#include <cstddef>
#include <cstring>

#include "display/video.h"
#include "effects/fire.h"
#include "effects/fire_rule.h"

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

constexpr int maskWords = (fireGroups + 31) / 32;
static_assert(screenWidth % 4 == 0 && fireGroups <= 96, "a row is whole groups, in three mask words");

// Bit g % 32 of word g / 32: group g of the row holds a byte above the floor.
std::uint32_t hotGroups[screenHeight][maskWords];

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
        : [last] "g"(last), [table] "i"(fireStepTable.values)
        : "cc", "memory");
    return written;
#else
    std::uint32_t left = p[-1] + p[319];  // the pairs of columns x - 1 and x
    std::uint32_t middle = p[0] + p[320];
    do {
        const std::uint32_t right = p[1] + p[321];
        middle += right;  // x and x + 1, shared by both sources
        written = fireStepTable.values[left + middle + p[-319] + written];
        p[-screenWidth] = std::uint8_t(written);
        left = right;
        const std::uint32_t next = p[2] + p[322];
        written = fireStepTable.values[middle + next + p[-318] + written];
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
