// turn.h: the arithmetic of the twist and the plasma rotations: a picture resampled
// through a 2x2 matrix of table factors with 7 fractional bits about (160, 100).
#pragma once

#include <cstdint>

#include "display/video.h"
#include "effects/word_form.h"

// One term of a turned coordinate: the product floored to whole pixels on its own.
inline std::int16_t turnTerm(std::int16_t distance, std::int16_t factor) {
    return std::int16_t((distance * factor) >> 7);
}

// A turn's read: pixel takes the source's pixel in row r, column q when that lies in
// rows 1..199 and columns 1..319 (not row 0, not column 0); otherwise it is left alone.
inline void takeSourcePixel(std::uint8_t& pixel, const FrameBuffer* source, std::int16_t r, std::int16_t q) {
    if (r >= 1 && r <= 199 && q >= 1 && q <= 319) pixel = (*source)[r * screenWidth + q];
}

// ---- The fast form of a turn -----------------------------------------------------------
// A pixel's source row and column are a term of its column plus a term of its row, and
// a column's terms are floored products of one factor with dx, so along a row they
// only grow or only fall: the pixels whose source is readable form one run. The fast
// form makes each column's two terms and source offset once per frame (TurnColumns),
// finds each row's run by walking from where the row before found its ends (turnRow),
// and within it reads without further tests (takeRows). It writes exactly the
// pixels the plain loop writes, with the same values.

// The terms of the grid's columns x = 0, step, 2 * step, ... below 320: rowTerms from
// the row's factor, columnTerms from the column's, and offsets = row * 320 + column.
// hints holds where the last row's run ends were found.
// Where pointers are 64-bit and grid columns are whole (step 1), blocks[m] tells how
// columns 8m..8m+7 read: pixel by pixel, or as one or two runs of 8 source bytes that
// climb or fall by one (turn.cpp); anyBlock says some block is not pixel by pixel.
struct TurnBlock {
    std::int32_t first, second;  // the offsets of the two 8-byte loads
    std::uint64_t mask;          // the bytes taken from the first
    int kind;
};
struct TurnColumns {
    int count;
    int step;
    std::int16_t rowTerms[screenWidth];
    std::int16_t columnTerms[screenWidth];
    std::int32_t offsets[screenWidth];
    int hints[4];
#if NOCTURN_WORDS_64
    bool anyBlock;
    TurnBlock blocks[screenWidth / 8];
#endif
};
void turnColumns(TurnColumns& columns, std::int16_t rowFactor, std::int16_t columnFactor, int step);
// The columns of the turn being drawn in the form for 32-bit registers, for whichever
// turn it is (one runs at a time). On the DOS program they are not on the stack: 2.6 KB
// of it rewritten every frame made QEMU run the turns some ten times slower once an
// XMS driver was loaded. The other form keeps them on the caller's stack.
extern TurnColumns turnColumnsInUse;

// Calls use(columns) with the columns a turn of the form is to use.
template <WordForm form, typename Use>
void withTurnColumns(Use use) {
    if constexpr (form == WordForm::registers32) {
        use(turnColumnsInUse);
    } else {
        TurnColumns columns;
        use(columns);
    }
}

// One row of a turn: grid columns begin..end-1 are the readable ones, and grid column
// i writes target[i * step] with origin[offsets[i]].
// belowLastRow: the run reads no pixel of the source's row 199.
struct TurnRow {
    std::uint8_t* target;
    const std::uint8_t* origin;
    int begin, end;
    bool belowLastRow;
};

// The row whose grid column i reads the source's pixel in row rowTerms[i] + sourceRow
// and column columnTerms[i] + sourceColumn, where readable (as takeSourcePixel);
// sourceRow and sourceColumn carry the row's terms and the centre.
TurnRow turnRow(TurnColumns& columns, std::uint8_t* target, const FrameBuffer* source, int sourceRow,
                int sourceColumn);
// Writes rows[0..count-1]'s pixels, count 1 to 4: the columns all of them read in one
// pass (each offset read once for all). The rows' pixels are distinct, and no target
// lies in a source. In the form for a 32-bit register machine two rows share a pass
// and every pixel is a byte store; in the other, words are gathered and stored whole.
template <WordForm form>
void takeRows(const TurnColumns& columns, const TurnRow* rows, int count);

// Writes rows 0..count-1 of a turn, rowAt(n) giving row n, four at a time.
template <WordForm form, typename RowAt>
void takeRowsOf(const TurnColumns& columns, int count, RowAt rowAt) {
    for (int n = 0; n < count; n += 4) {
        TurnRow rows[4];
        int k = 0;
        for (; k < 4 && n + k < count; ++k) rows[k] = rowAt(n + k);
        takeRows<form>(columns, rows, k);
    }
}
