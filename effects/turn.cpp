// turn.cpp: the fast form of the turns' resampling, shared by the twist and both
// plasma rotations (see turn.h).
#include "effects/turn.h"

#include <cstring>

namespace {

// The first index of 0..count whose term passes (the test fails, then passes), walked
// from hint, where the row before found it: rows move their run ends a little.
template <typename Test>
int firstPassing(const std::int16_t* terms, int count, int hint, Test passes) {
    int i = hint;
    while (i > 0 && passes(terms[i - 1])) --i;
    while (i < count && !passes(terms[i])) ++i;
    return i;
}

// The indices [begin, end) of a sequence that only grows or only falls whose terms lie
// within low..high; hints[0] and hints[1] are where the ends were found last.
void runWithin(const std::int16_t* terms, int count, int low, int high, int* hints, int& begin, int& end) {
    if (terms[count - 1] >= terms[0]) {
        begin = firstPassing(terms, count, hints[0], [low](int term) { return term >= low; });
        end = firstPassing(terms, count, hints[1], [high](int term) { return term > high; });
    } else {
        begin = firstPassing(terms, count, hints[0], [high](int term) { return term <= high; });
        end = firstPassing(terms, count, hints[1], [low](int term) { return term < low; });
    }
    hints[0] = begin;
    hints[1] = end;
}

// ---- Writing a run -----------------------------------------------------------------------
// Grid column i writes target[i * step] = origin[offsets[i]], as the plain loop does.
// A machine that keeps the low byte of a word first gathers a word's worth of pixels
// and stores the word once: one store per word instead of one per pixel. With step 2
// the word's odd bytes are not the grid's: they are read first and written back as
// they were. The word of the run's last pixels reaches one byte past the last pixel
// then; for the rows the rotations give it that byte is still in the frame buffer.

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool wordStores = true;
#else
constexpr bool wordStores = false;
#endif

#if UINTPTR_MAX > 0xFFFFFFFFu
using Word = std::uint64_t;
#else
using Word = std::uint32_t;
#endif

template <int step>
constexpr int wordPixels = int(sizeof(Word)) / step;

// The word of grid columns 0..wordPixels - 1 from offsets on: the pixels' bytes at 0,
// step, 2 * step, ..., the others from old.
template <int step>
Word gathered(const std::uint8_t* origin, const std::int32_t* offsets, Word old) {
    Word word = 0;
    if constexpr (step > 1) word = old & ~Word(0) / 0xFFFF * 0xFF00;
    for (int k = 0; k < wordPixels<step>; ++k) word |= Word(origin[offsets[k]]) << (8 * step * k);
    return word;
}

Word wordAt(const std::uint8_t* bytes) {
    Word word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

void putWord(std::uint8_t* bytes, Word word) {
    std::memcpy(bytes, &word, sizeof word);
}

// Grid columns from..to-1 of the given rows, each offset read once for all of them.
// (The rows' pointers are copied first: the stores could be to anything as far as the
// compiler knows, and it would read them again after every store.)
template <int step, int rows>
void takeColumns(const std::int32_t* offsets, const TurnRow* const (&of)[rows], int from, int to) {
    std::uint8_t* target[rows];
    const std::uint8_t* origin[rows];
    for (int r = 0; r < rows; ++r) {
        target[r] = of[r]->target;
        origin[r] = of[r]->origin;
    }
    int i = from;
    if constexpr (wordStores) {
        for (; i + wordPixels<step> <= to; i += wordPixels<step>) {
            Word value[rows];
            for (int r = 0; r < rows; ++r)
                value[r] = gathered<step>(origin[r], offsets + i, step > 1 ? wordAt(target[r] + i * step) : 0);
            for (int r = 0; r < rows; ++r) putWord(target[r] + i * step, value[r]);
        }
    }
    for (; i < to; ++i) {
        const std::int32_t offset = offsets[i];
        for (int r = 0; r < rows; ++r) target[r][i * step] = origin[r][offset];
    }
}

template <int step>
void takeOne(const std::int32_t* offsets, const TurnRow& row, int from, int to) {
    const TurnRow* const of[] = {&row};
    takeColumns<step, 1>(offsets, of, from, to);
}

// Two rows: the columns both read at once, the others of each on its own.
template <int step>
void takeTwo(const std::int32_t* offsets, const TurnRow& first, const TurnRow& second) {
    const int begin = first.begin > second.begin ? first.begin : second.begin;
    const int end = first.end < second.end ? first.end : second.end;
    if (begin >= end) {
        takeOne<step>(offsets, first, first.begin, first.end);
        takeOne<step>(offsets, second, second.begin, second.end);
        return;
    }
    takeOne<step>(offsets, first, first.begin, begin);
    takeOne<step>(offsets, second, second.begin, begin);
    const TurnRow* const both[] = {&first, &second};
    takeColumns<step, 2>(offsets, both, begin, end);
    takeOne<step>(offsets, first, end, first.end);
    takeOne<step>(offsets, second, end, second.end);
}

}  // namespace

void turnColumns(TurnColumns& columns, std::int16_t rowFactor, std::int16_t columnFactor, int step) {
    columns.step = step;
    columns.count = 0;
    for (int x = 0; x < screenWidth; x += step) {
        const int i = columns.count++;
        const auto dx = std::int16_t(x - 160);
        columns.rowTerms[i] = turnTerm(dx, rowFactor);
        columns.columnTerms[i] = turnTerm(dx, columnFactor);
        columns.offsets[i] = columns.rowTerms[i] * screenWidth + columns.columnTerms[i];
    }
    for (int& hint : columns.hints) hint = 0;
}

TurnRow turnRow(TurnColumns& columns, std::uint8_t* target, const FrameBuffer* source, int sourceRow,
                int sourceColumn) {
    int rowBegin, rowEnd, columnBegin, columnEnd;
    runWithin(columns.rowTerms, columns.count, 1 - sourceRow, 199 - sourceRow, columns.hints, rowBegin, rowEnd);
    runWithin(columns.columnTerms, columns.count, 1 - sourceColumn, 319 - sourceColumn, columns.hints + 2,
              columnBegin, columnEnd);
    TurnRow row;
    row.target = target;
    row.origin = *source + sourceRow * screenWidth + sourceColumn;
    row.begin = rowBegin > columnBegin ? rowBegin : columnBegin;
    row.end = rowEnd < columnEnd ? rowEnd : columnEnd;
    return row;
}

void takeRow(const TurnColumns& columns, const TurnRow& row) {
    if (columns.step == 1)
        takeOne<1>(columns.offsets, row, row.begin, row.end);
    else
        takeOne<2>(columns.offsets, row, row.begin, row.end);
}

void takeRows(const TurnColumns& columns, const TurnRow& first, const TurnRow& second) {
    if (columns.step == 1)
        takeTwo<1>(columns.offsets, first, second);
    else
        takeTwo<2>(columns.offsets, first, second);
}
