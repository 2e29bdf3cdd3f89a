// turn.cpp: the fast form of the turns' resampling, shared by the twist and both
// plasma rotations (see turn.h).
#include "effects/turn.h"

#include <cstddef>
#include <cstring>

#include "effects/word_form.h"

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

// In the form for a 32-bit register machine, which counts instructions, a word
// gathered byte by byte costs more of them than the byte stores it saves: there every
// pixel is stored alone (wordsIn).
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool wordStores = true;
#else
constexpr bool wordStores = false;
#endif

#if NOCTURN_WORDS_64
using Word = std::uint64_t;
#else
using Word = std::uint32_t;
#endif

template <WordForm form>
constexpr bool wordsIn = wordStores && form == WordForm::wideWords;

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

// ---- Blocks read as runs of the source ---------------------------------------------------
// Near the axes whole blocks of 8 columns read 8 source bytes in a row, climbing (the
// offsets step by +1) or falling (by -1), but for at most one step: such a block's
// word is one or two 8-byte loads of the source, the falling ones byte-reversed, the
// first load giving the bytes below the odd step and the second the rest. A load
// reaches at most 7 bytes past the pixels it gives, before or after them. Every pixel
// read is at offset 321 or more (row 1 on), so those bytes are in the frame buffer
// unless the pixels are in row 199: a row that reads there takes its blocks pixel by
// pixel.

enum BlockKind { pixelByPixel, climbing, falling };

#if NOCTURN_WORDS_64

std::uint64_t byteReversed(std::uint64_t x) {
    x = (x & 0x00FF00FF00FF00FFu) << 8 | (x >> 8 & 0x00FF00FF00FF00FFu);
    x = (x & 0x0000FFFF0000FFFFu) << 16 | (x >> 16 & 0x0000FFFF0000FFFFu);
    return x << 32 | x >> 32;
}

// The block of columns offsets[0..7], climbing or falling, or pixel by pixel.
TurnBlock blockOf(const std::int32_t* offsets) {
    TurnBlock block{};
    block.kind = pixelByPixel;
    const int kinds[] = {climbing, falling};
    for (int kind : kinds) {
        const int by = kind == climbing ? 1 : -1;
        int odd = 8, odds = 0;  // the column after the odd step
        for (int k = 1; k < 8; ++k)
            if (offsets[k] - offsets[k - 1] != by) {
                odd = k;
                ++odds;
            }
        if (odds > 1) continue;
        // Byte k is source offset offsets[0] + by * k below the odd step and
        // offsets[odd] + by * (k - odd) from it on; a falling load starts 7 lower.
        const int low = kind == climbing ? 0 : 7;
        block.kind = kind;
        block.first = offsets[0] - low;
        block.second = odd < 8 ? offsets[odd] - by * odd - low : block.first;
        block.mask = odd < 8 ? (std::uint64_t(1) << (8 * odd)) - 1 : ~std::uint64_t(0);
        break;
    }
    return block;
}

std::uint64_t blockWord(const std::uint8_t* origin, const TurnBlock& block) {
    std::uint64_t first, second;
    std::memcpy(&first, origin + block.first, sizeof first);
    std::memcpy(&second, origin + block.second, sizeof second);
    if (block.kind == falling) {
        first = byteReversed(first);
        second = byteReversed(second);
    }
    return (first & block.mask) | (second & ~block.mask);
}
#endif

// Grid columns from..to-1 of rows[0..count-1], each offset read once for all of them;
// with blocks, the blocks that are runs of the source read as such.
// (The rows' pointers are copied first: the stores could be to anything as far as the
// compiler knows, and it would read them again after every store.)
template <WordForm form, int step, int count>
void takeColumns(const TurnColumns& columns, const TurnRow* rows, int from, int to, [[maybe_unused]] bool blocks) {
    const std::int32_t* const offsets = columns.offsets;
    std::uint8_t* target[count];
    const std::uint8_t* origin[count];
    for (int r = 0; r < count; ++r) {
        target[r] = rows[r].target;
        origin[r] = rows[r].origin;
    }
    // Both inlined: WebAssembly's compiler otherwise keeps the word's gathering a call
    // of its own, paid every 8 pixels.
    auto pixel = [&](int i) __attribute__((always_inline)) {
        const std::int32_t offset = offsets[i];
        for (int r = 0; r < count; ++r) target[r][i * step] = origin[r][offset];
    };
    // The words of columns i..i + wordPixels - 1, pixel by pixel.
    auto gatherWords = [&](int i) __attribute__((always_inline)) {
        Word value[count];
        for (int r = 0; r < count; ++r)
            value[r] = gathered<step>(origin[r], offsets + i, step > 1 ? wordAt(target[r] + i * step) : 0);
        for (int r = 0; r < count; ++r) putWord(target[r] + i * step, value[r]);
    };
    int i = from;
#if NOCTURN_WORDS_64
    if (wordsIn<form> && step == 1 && blocks && columns.anyBlock) {
        for (; i < to && i % 8 != 0; ++i) pixel(i);
        for (; i + 8 <= to; i += 8) {
            const TurnBlock& block = columns.blocks[i / 8];
            if (block.kind == pixelByPixel) {
                gatherWords(i);
                continue;
            }
            Word value[count];
            for (int r = 0; r < count; ++r) value[r] = blockWord(origin[r], block);
            for (int r = 0; r < count; ++r) putWord(target[r] + i, value[r]);
        }
    }
#endif
    if constexpr (wordsIn<form>)
        for (; i + wordPixels<step> <= to; i += wordPixels<step>) gatherWords(i);
    for (; i < to; ++i) pixel(i);
}

// The form for 32-bit registers: two rows of one pass whose targets lie a constant
// apart (the rotations' rows y and y + 1, the double rotation's two fields of a grid
// row: 320 and 321), grid columns offset..end-1. With the distance a constant one
// pointer reaches both targets, and the pass's values (the offsets' pointer, the
// target, both origins, the offset, the byte) stay in a 386's six registers.
template <int step, int apart>
[[gnu::noinline]] void takePair(const std::int32_t* offset, const std::int32_t* end, std::uint8_t* target,
                                const std::uint8_t* first, const std::uint8_t* second) {
#if defined(__i386__) && defined(__GNUC__)
    // Written out: the compiler keeps the end, or an origin, on the stack and tests at
    // the top of the loop with a jump back at the bottom. Here four columns a pass: 24
    // instructions for eight pixels, the loop's adds, compare and jump (7 of a 486's
    // cycles) once for eight; the end is the one value read from memory.
    while ((end - offset) & 3) {
        const std::int32_t at = *offset++;
        target[0] = first[at];
        target[apart] = second[at];
        target += step;
    }
    if (offset == end) return;
    std::int32_t at;
    std::uint32_t byte;
    asm volatile(
        "1:\n\t"
        "movl (%[offset]), %[at]\n\t"
        "movb (%[first],%[at]), %b[byte]\n\t"
        "movb %b[byte], %c[step0](%[target])\n\t"
        "movb (%[second],%[at]), %b[byte]\n\t"
        "movl 4(%[offset]), %[at]\n\t"   // the next column's offset, a store ahead of its use
        "movb %b[byte], %c[apart0](%[target])\n\t"
        "movb (%[first],%[at]), %b[byte]\n\t"
        "movb %b[byte], %c[step1](%[target])\n\t"
        "movb (%[second],%[at]), %b[byte]\n\t"
        "movl 8(%[offset]), %[at]\n\t"   // the next column's offset, a store ahead of its use
        "movb %b[byte], %c[apart1](%[target])\n\t"
        "movb (%[first],%[at]), %b[byte]\n\t"
        "movb %b[byte], %c[step2](%[target])\n\t"
        "movb (%[second],%[at]), %b[byte]\n\t"
        "movl 12(%[offset]), %[at]\n\t"   // the next column's offset, a store ahead of its use
        "movb %b[byte], %c[apart2](%[target])\n\t"
        "movb (%[first],%[at]), %b[byte]\n\t"
        "movb %b[byte], %c[step3](%[target])\n\t"
        "movb (%[second],%[at]), %b[byte]\n\t"
        "addl $16, %[offset]\n\t"
        "movb %b[byte], %c[apart3](%[target])\n\t"
        "addl %[fourSteps], %[target]\n\t"
        "cmpl %[end], %[offset]\n\t"
        "jne 1b"
        : [offset] "+r"(offset), [target] "+r"(target), [at] "=&r"(at), [byte] "=&q"(byte)
        : [first] "r"(first), [second] "r"(second), [end] "g"(end), [apart] "i"(apart),
          [fourSteps] "i"(4 * step), [step0] "i"(0), [step1] "i"(step), [step2] "i"(2 * step), [step3] "i"(3 * step),
          [apart0] "i"(apart), [apart1] "i"(apart + step), [apart2] "i"(apart + 2 * step),
          [apart3] "i"(apart + 3 * step)
        : "cc", "memory");
#else
    if ((end - offset) & 1) {
        const std::int32_t at = *offset++;
        target[0] = first[at];
        target[apart] = second[at];
        target += step;
    }
    for (; offset != end; offset += 2, target += 2 * step) {
        const std::int32_t at = offset[0], next = offset[1];
        target[0] = first[at];
        target[apart] = second[at];
        target[step] = first[next];
        target[step + apart] = second[next];
    }
#endif
}

// Whether takeColumns passed its two rows to takePair.
template <int step>
bool tookPair(const TurnColumns& columns, const TurnRow* rows, int from, int to) {
    const std::ptrdiff_t apart = rows[1].target - rows[0].target;
    std::uint8_t* target = rows[0].target + from * step;
    const std::int32_t* offsets = columns.offsets;
    if (apart == screenWidth)
        takePair<step, screenWidth>(offsets + from, offsets + to, target, rows[0].origin, rows[1].origin);
    else if (apart == screenWidth + 1)
        takePair<step, screenWidth + 1>(offsets + from, offsets + to, target, rows[0].origin, rows[1].origin);
    else
        return false;
    return true;
}

// rows[0..count-1]: the columns all of them read at once, the others of each on its own.
template <WordForm form, int step, int count>
void takeGroup(const TurnColumns& columns, const TurnRow* rows) {
    int begin = rows[0].begin, end = rows[0].end;
    bool blocks = true;
    for (int r = 0; r < count; ++r) {
        if (rows[r].begin > begin) begin = rows[r].begin;
        if (rows[r].end < end) end = rows[r].end;
        blocks = blocks && rows[r].belowLastRow;
    }
    if (count == 1 || begin >= end) {
        for (int r = 0; r < count; ++r)
            takeColumns<form, step, 1>(columns, rows + r, rows[r].begin, rows[r].end, rows[r].belowLastRow);
        return;
    }
    // Here every row's run holds begin..end-1.
    for (int r = 0; r < count; ++r) {
        takeColumns<form, step, 1>(columns, rows + r, rows[r].begin, begin, false);
        takeColumns<form, step, 1>(columns, rows + r, end, rows[r].end, false);
    }
    if constexpr (form == WordForm::registers32 && count == 2)
        if (tookPair<step>(columns, rows, begin, end)) return;
    takeColumns<form, step, count>(columns, rows, begin, end, blocks);
}

template <WordForm form, int step>
void takeGroupOf(const TurnColumns& columns, const TurnRow* rows, int count) {
    // Eight pointers and an offset do not stay in a 386's registers: two rows at a time.
    if constexpr (form == WordForm::registers32) {
        for (; count >= 2; count -= 2, rows += 2) takeGroup<form, step, 2>(columns, rows);
        if (count) takeGroup<form, step, 1>(columns, rows);
        return;
    }
    switch (count) {
    case 1: takeGroup<form, step, 1>(columns, rows); break;
    case 2: takeGroup<form, step, 2>(columns, rows); break;
    case 3: takeGroup<form, step, 3>(columns, rows); break;
    default: takeGroup<form, step, 4>(columns, rows); break;
    }
}

}  // namespace

TurnColumns turnColumnsInUse;

void turnColumns(TurnColumns& columns, std::int16_t rowFactor, std::int16_t columnFactor, int step) {
    columns.step = step;
    columns.count = 0;
    // The products dx * factor (turnTerm's, below 2^15 in size) made by adding step *
    // factor a column rather than by a multiplication each (25 of a 486's cycles).
    int rowProduct = -160 * rowFactor, columnProduct = -160 * columnFactor;
    for (int x = 0; x < screenWidth; x += step) {
        const int i = columns.count++;
        columns.rowTerms[i] = std::int16_t(rowProduct >> 7);
        columns.columnTerms[i] = std::int16_t(columnProduct >> 7);
        columns.offsets[i] = columns.rowTerms[i] * screenWidth + columns.columnTerms[i];
        rowProduct += step * rowFactor;
        columnProduct += step * columnFactor;
    }
    for (int& hint : columns.hints) hint = 0;
#if NOCTURN_WORDS_64
    columns.anyBlock = false;
    if (wordStores && step == 1) {
        for (int m = 0; m < screenWidth / 8; ++m) {
            columns.blocks[m] = blockOf(columns.offsets + 8 * m);
            columns.anyBlock = columns.anyBlock || columns.blocks[m].kind != pixelByPixel;
        }
    }
#endif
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
    // The terms only grow or only fall: the run's last source row is at one of its ends.
    row.belowLastRow = row.begin >= row.end || (columns.rowTerms[row.begin] + sourceRow < 199 &&
                                                columns.rowTerms[row.end - 1] + sourceRow < 199);
    return row;
}

template <WordForm form>
void takeRows(const TurnColumns& columns, const TurnRow* rows, int count) {
    if (columns.step == 1)
        takeGroupOf<form, 1>(columns, rows, count);
    else
        takeGroupOf<form, 2>(columns, rows, count);
}

template void takeRows<WordForm::registers32>(const TurnColumns&, const TurnRow*, int);
#ifndef NOCTURN_REGISTERS_32
template void takeRows<WordForm::wideWords>(const TurnColumns&, const TurnRow*, int);
#endif
