// plasma.cpp: the plasma.
//
// Draws a full-screen field whose every pixel is a sum of four sin8Table entries,
// one of them looked up through the value of the pixel before it, so the pattern
// feeds back along the scan order. The scene writes rows 0..198 of backBuffer for
// 600 frames without clearing; row 199 keeps what it held. The feedback value
// belongs to the calling scene and runs on across rows and frames; plasmaField
// keeps nothing. Also here: the phase and turn steps both rotations use.
#include "effects/plasma.h"

#include <cstddef>
#include <cstring>

#include "effects/trig.h"
#include "effects/word_form.h"
#include "platform/services.h"

namespace {

constexpr int fieldRows = 199;  // rows 0..198; the field never writes row 199

// The low byte of sin8Table[i mod 256] times 2 (or 4): the sum wraps in 8 bits.
inline std::uint8_t twice(int i) {
    return std::uint8_t(sin8Table[i & 255] << 1);
}

}  // namespace

void plasmaFieldReference(FrameBuffer* target, std::int16_t u, std::int16_t t, std::uint8_t& p) {
    std::uint8_t* pixels = *target;
    std::uint8_t v = p;
    for (int y = 0; y < fieldRows; ++y) {
        std::uint8_t rowTerm = std::uint8_t(sin8Table[(t + y) & 255] << 2);
        std::uint8_t* row = pixels + y * screenWidth;
        for (int x = 0; x < screenWidth; ++x) {
            v = std::uint8_t(twice(u + x) + twice(t + x) + rowTerm + twice(y + v));
            row[x] = v;
        }
    }
    p = v;
}

// The fast field. The rule's chain is shortened: the terms that do not hang on v, the
// two column terms and the row term, are summed for every pixel first, into the
// target itself; the feedback term comes from a table indexed by y + v that repeats
// every 256 entries (feedback), so v can stay unreduced (below 511: a sum of two
// bytes) and one step is one load and one add; the byte written is v's low byte,
// the reference's v. The table's entries are machine words, so the add reads its
// entry straight from the table.
//
// The chain still makes each pixel wait for the one before, so the 199 rows are cut
// into fieldBands bands of bandRows rows (the last one row short), run side by side.
// Every band but the first starts from a guess: a chain run over the last guessRun
// pixels of the row above the band from 0. Chains from different values meet after
// a few dozen pixels (on random phases a run of 64 pixels misses about 1 join in
// 1,400, one of 16 about 1 in 175), and once two chains agree on one pixel's low byte
// they agree on every pixel after it. Where the bands meet, the guessed value at the
// end of the row above a band is checked against the true one left by the band
// before; where they differ the band is done again from the true value. The field is
// therefore the reference's, whatever the guess.
//
// Each band takes two pixels at a time and writes them with one two-byte store:
// stores, not loads or adds, are what a pixel costs most.
namespace {

constexpr int fieldBands = 8;
constexpr int bandRows = (fieldRows + fieldBands - 1) / fieldBands;
static_assert(fieldBands * bandRows == fieldRows + 1, "only the last band is short, by one row");
static_assert(screenWidth % 2 == 0, "a row is whole pairs of pixels");
constexpr int guessRun = 64;

struct FieldTables {
    std::uint8_t columnTerms[screenWidth];
    std::size_t feedback[fieldRows + 512];  // twice(k) for k up to 198 + 510
    std::uint8_t rowTerms[fieldRows];
};

void buildFieldTables(FieldTables& tables, std::int16_t u, std::int16_t t) {
    for (int x = 0; x < screenWidth; ++x) tables.columnTerms[x] = std::uint8_t(twice(u + x) + twice(t + x));
    for (int k = 0; k < int(sizeof tables.feedback / sizeof tables.feedback[0]); ++k) tables.feedback[k] = twice(k);
    for (int y = 0; y < fieldRows; ++y) tables.rowTerms[y] = std::uint8_t(sin8Table[(t + y) & 255] << 2);
}

// One chain over rows [first, end) from v, from the tables alone; returns the last v.
std::size_t chainRows(const FieldTables& tables, std::uint8_t* pixels, int first, int end, std::size_t v) {
    for (int y = first; y < end; ++y) {
        const std::size_t* feedback = tables.feedback + y;
        std::uint8_t* row = pixels + y * screenWidth;
        const int rowTerm = tables.rowTerms[y];
        for (int x = 0; x < screenWidth; ++x) {
            v = std::uint8_t(tables.columnTerms[x] + rowTerm) + feedback[v];
            row[x] = std::uint8_t(v);
        }
    }
    return v;
}

// Row `step` of the first `count` bands, side by side: row holds that row of the first
// band with its terms summed in, feedback is the table moved on by the row number.
// Kept out of line: given the caller's tables, the compiler folds the row number into
// every table index and runs out of registers.
template <int count>
[[gnu::noinline]] void bandsRow(std::uint8_t* row, const std::size_t* feedback, std::size_t* values) {
    std::size_t v[count];
    for (int b = 0; b < count; ++b) v[b] = values[b];
    for (std::uint8_t* pixel = row; pixel != row + screenWidth; pixel += 2) {
        for (int b = 0; b < count; ++b) {
            std::uint8_t* at = pixel + b * bandRows * screenWidth;
            const std::size_t first = at[0] + feedback[b * bandRows + v[b]];
            const std::size_t second = at[1] + feedback[b * bandRows + first];
            const std::uint8_t pair[2] = {std::uint8_t(first), std::uint8_t(second)};
            std::memcpy(at, pair, 2);
            v[b] = second;
        }
    }
    for (int b = 0; b < count; ++b) values[b] = v[b];
}

}  // namespace

// The form for a 32-bit register machine (word_form.h), where a pixel's cost is the
// instructions it takes and not how long it waits for the one before: one chain over
// the whole field, v unreduced: v = columnTerm + rowTerm + twice(y + v), a sum of three
// bytes, below 766, the byte written its low byte; the feedback table runs far enough
// for y + v, so a pixel is three adds and a store.
namespace {

struct ChainTables {
    std::uint32_t columnTerms[screenWidth];
    std::uint32_t feedback[fieldRows + 766];  // twice(k) for k up to 198 + 765
};
ChainTables chainTables;

// One row of the chain, from v: returns the last v. The columns' terms are chainTables'.
[[gnu::noinline]] std::uint32_t plasmaRow32(std::uint8_t* row, const std::uint32_t* feedback, std::uint32_t rowTerm,
                                           std::uint32_t v) {
#if defined(__i386__) && defined(__GNUC__)
    // Written out for the 486 and the Pentium: eight pixels a pass, v in eax and edx in
    // turn (the compiler moved it from one to the other every pixel and kept the row
    // and its term on the stack). A pixel is the column's term and the row's, which do
    // not wait for v (on a Pentium they pair with the pixel before), then the feedback
    // entry of v and the store: 5 of a 486's cycles, the loop's test once for eight.
    int x = 0;
    std::uint32_t next;
    asm volatile(
        "1:\n\t"
        "movl %c[columns](,%[x],4), %[next]\n\t"
        "addl %[rowTerm], %[next]\n\t"
        "addl (%[feedback],%[v],4), %[next]\n\t"
        "movb %b[next], (%[row],%[x])\n\t"
        "movl %c[columns]+4(,%[x],4), %[v]\n\t"
        "addl %[rowTerm], %[v]\n\t"
        "addl (%[feedback],%[next],4), %[v]\n\t"
        "movb %b[v], 1(%[row],%[x])\n\t"
        "movl %c[columns]+8(,%[x],4), %[next]\n\t"
        "addl %[rowTerm], %[next]\n\t"
        "addl (%[feedback],%[v],4), %[next]\n\t"
        "movb %b[next], 2(%[row],%[x])\n\t"
        "movl %c[columns]+12(,%[x],4), %[v]\n\t"
        "addl %[rowTerm], %[v]\n\t"
        "addl (%[feedback],%[next],4), %[v]\n\t"
        "movb %b[v], 3(%[row],%[x])\n\t"
        "movl %c[columns]+16(,%[x],4), %[next]\n\t"
        "addl %[rowTerm], %[next]\n\t"
        "addl (%[feedback],%[v],4), %[next]\n\t"
        "movb %b[next], 4(%[row],%[x])\n\t"
        "movl %c[columns]+20(,%[x],4), %[v]\n\t"
        "addl %[rowTerm], %[v]\n\t"
        "addl (%[feedback],%[next],4), %[v]\n\t"
        "movb %b[v], 5(%[row],%[x])\n\t"
        "movl %c[columns]+24(,%[x],4), %[next]\n\t"
        "addl %[rowTerm], %[next]\n\t"
        "addl (%[feedback],%[v],4), %[next]\n\t"
        "movb %b[next], 6(%[row],%[x])\n\t"
        "movl %c[columns]+28(,%[x],4), %[v]\n\t"
        "addl %[rowTerm], %[v]\n\t"
        "addl (%[feedback],%[next],4), %[v]\n\t"
        "movb %b[v], 7(%[row],%[x])\n\t"
        "addl $8, %[x]\n\t"
        "cmpl %[width], %[x]\n\t"
        "jne 1b"
        : [v] "+q"(v), [next] "=&q"(next), [x] "+r"(x)
        : [row] "r"(row), [feedback] "r"(feedback), [rowTerm] "r"(rowTerm), [columns] "i"(chainTables.columnTerms),
          [width] "i"(screenWidth)
        : "cc", "memory");
    static_assert(screenWidth % 8 == 0, "a row is whole passes of eight pixels");
#else
    const std::uint32_t* columnTerms = chainTables.columnTerms;
    for (int x = 0; x < screenWidth; x += 2) {
        v = columnTerms[x] + rowTerm + feedback[v];
        row[x] = std::uint8_t(v);
        v = columnTerms[x + 1] + rowTerm + feedback[v];
        row[x + 1] = std::uint8_t(v);
    }
#endif
    return v;
}

}  // namespace

void plasmaField32(FrameBuffer* target, std::int16_t u, std::int16_t t, std::uint8_t& p) {
    ChainTables& tables = chainTables;
    for (int x = 0; x < screenWidth; ++x) tables.columnTerms[x] = std::uint8_t(twice(u + x) + twice(t + x));
    for (int k = 0; k < int(sizeof tables.feedback / sizeof tables.feedback[0]); ++k) tables.feedback[k] = twice(k);
    std::uint8_t* row = *target;
    std::uint32_t v = p;
    for (int y = 0; y < fieldRows; ++y, row += screenWidth) {
        const std::uint32_t* feedback = tables.feedback + y;
        const std::uint32_t rowTerm = std::uint8_t(sin8Table[(t + y) & 255] << 2);
        v = plasmaRow32(row, feedback, rowTerm, v);
    }
    p = std::uint8_t(v);
}

void plasmaField(FrameBuffer* target, std::int16_t u, std::int16_t t, std::uint8_t& p) {
    if constexpr (fastWordForm == WordForm::registers32) {
        plasmaField32(target, u, t, p);
        return;
    }
    FieldTables tables;
    buildFieldTables(tables, u, t);
    std::uint8_t* pixels = *target;
    for (int y = 0; y < fieldRows; ++y) {
        std::uint8_t* row = pixels + y * screenWidth;
        const std::uint8_t rowTerm = tables.rowTerms[y];
        for (int x = 0; x < screenWidth; ++x) row[x] = std::uint8_t(tables.columnTerms[x] + rowTerm);
    }

    // The guesses: each band's chain over the end of the row above it.
    std::size_t v[fieldBands];
    v[0] = p;
    for (int b = 1; b < fieldBands; ++b) v[b] = 0;
    for (int x = screenWidth - guessRun; x < screenWidth; ++x) {
        for (int b = 1; b < fieldBands; ++b) {
            const int y = b * bandRows - 1;
            v[b] = pixels[y * screenWidth + x] + tables.feedback[y + v[b]];
        }
    }
    std::size_t guessed[fieldBands];
    for (int b = 0; b < fieldBands; ++b) guessed[b] = v[b];

    // All bands row by row side by side; the last band has no last row, so the last
    // step leaves its value alone.
    for (int step = 0; step < bandRows - 1; ++step)
        bandsRow<fieldBands>(pixels + step * screenWidth, tables.feedback + step, v);
    bandsRow<fieldBands - 1>(pixels + (bandRows - 1) * screenWidth, tables.feedback + bandRows - 1, v);

    // The joins, from the top: a band whose guess was wrong is done again.
    std::size_t last = v[0];
    for (int b = 1; b < fieldBands; ++b) {
        if ((guessed[b] & 255) != (last & 255))
            v[b] = chainRows(tables, pixels, b * bandRows, b == fieldBands - 1 ? fieldRows : b * bandRows + bandRows, last);
        last = v[b];
    }
    p = std::uint8_t(last);
}

void plasmaShow() {
    plasmaShowFrom(0);
}

void plasmaShowFrom(int firstFrame) {
    std::uint8_t p = firstFrame == 0 ? 32 : fieldFeedback(backBuffer);
    std::int16_t u = 255;
    std::int16_t t = 0;
    for (int frame = 0; frame < firstFrame; ++frame) stepPhases(u, t, 1);
    for (int frame = firstFrame; frame < plasmaFrames; ++frame) {
        plasmaField(backBuffer, u, t, p);
        presentFrame();
        stepPhases(u, t, 1);
        if (keyPressed()) exitShow();
    }
}

std::uint8_t fieldFeedback(const FrameBuffer* field) {
    return (*field)[(fieldRows - 1) * screenWidth + screenWidth - 1];
}

void stepPhases(std::int16_t& u, std::int16_t& t, std::int16_t step) {
    u = std::int16_t(u - step);
    if (u < 0) u = 255;
    t = std::int16_t(t + step);
    if (t > 255) t = 0;
}

void stepAngle(std::int16_t& angle) {
    angle = std::int16_t(angle + 1);
    if (angle > 255) angle = 0;
}

void turnFactors(std::int16_t angle, std::int16_t& sine, std::int16_t& cosine) {
    int index = (255 - angle) & 255;
    sine = sin128Table[index];
    cosine = cos128Table[index];
}
