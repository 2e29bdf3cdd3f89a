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

// Grid columns from..to-1 of rows[0..count-1], each offset read once for all of them.
// (The rows' pointers are copied first: the stores could be to anything as far as the
// compiler knows, and it would read them again after every store.)
template <int step, int count>
void takeColumns(const std::int32_t* offsets, const TurnRow* rows, int from, int to) {
    std::uint8_t* target[count];
    const std::uint8_t* origin[count];
    for (int r = 0; r < count; ++r) {
        target[r] = rows[r].target;
        origin[r] = rows[r].origin;
    }
    int i = from;
    if constexpr (wordStores) {
        for (; i + wordPixels<step> <= to; i += wordPixels<step>) {
            Word value[count];
            for (int r = 0; r < count; ++r)
                value[r] = gathered<step>(origin[r], offsets + i, step > 1 ? wordAt(target[r] + i * step) : 0);
            for (int r = 0; r < count; ++r) putWord(target[r] + i * step, value[r]);
        }
    }
    for (; i < to; ++i) {
        const std::int32_t offset = offsets[i];
        for (int r = 0; r < count; ++r) target[r][i * step] = origin[r][offset];
    }
}

// rows[0..count-1]: the columns all of them read at once, the others of each on its own.
template <int step, int count>
void takeGroup(const std::int32_t* offsets, const TurnRow* rows) {
    int begin = rows[0].begin, end = rows[0].end;
    for (int r = 1; r < count; ++r) {
        if (rows[r].begin > begin) begin = rows[r].begin;
        if (rows[r].end < end) end = rows[r].end;
    }
    if (begin >= end) {
        for (int r = 0; r < count; ++r) takeColumns<step, 1>(offsets, rows + r, rows[r].begin, rows[r].end);
        return;
    }
    // Here every row's run holds begin..end-1.
    for (int r = 0; r < count; ++r) {
        takeColumns<step, 1>(offsets, rows + r, rows[r].begin, begin);
        takeColumns<step, 1>(offsets, rows + r, end, rows[r].end);
    }
    takeColumns<step, count>(offsets, rows, begin, end);
}

template <int step>
void takeGroupOf(const std::int32_t* offsets, const TurnRow* rows, int count) {
    switch (count) {
    case 1: takeColumns<step, 1>(offsets, rows, rows[0].begin, rows[0].end); break;
    case 2: takeGroup<step, 2>(offsets, rows); break;
    case 3: takeGroup<step, 3>(offsets, rows); break;
    default: takeGroup<step, 4>(offsets, rows); break;
    }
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

void takeRows(const TurnColumns& columns, const TurnRow* rows, int count) {
    if (columns.step == 1)
        takeGroupOf<1>(columns.offsets, rows, count);
    else
        takeGroupOf<2>(columns.offsets, rows, count);
}
