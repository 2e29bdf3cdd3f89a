// turn.cpp: the fast form of the turns' resampling, shared by the twist and both
// plasma rotations (see turn.h).
#include "effects/turn.h"

namespace {

// The first index of 0..count whose term passes; the test fails, then passes.
template <typename Test>
int firstPassing(const std::int16_t* terms, int count, Test passes) {
    int low = 0, high = count;
    while (low < high) {
        const int middle = (low + high) / 2;
        if (passes(terms[middle]))
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

// The indices [begin, end) of a sequence that only grows or only falls whose terms lie
// within low..high.
void runWithin(const std::int16_t* terms, int count, int low, int high, int& begin, int& end) {
    if (terms[count - 1] >= terms[0]) {
        begin = firstPassing(terms, count, [low](int term) { return term >= low; });
        end = firstPassing(terms, count, [high](int term) { return term > high; });
    } else {
        begin = firstPassing(terms, count, [high](int term) { return term <= high; });
        end = firstPassing(terms, count, [low](int term) { return term < low; });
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
}

void turnRow(std::uint8_t* target, const FrameBuffer* source, const TurnColumns& columns, int sourceRow,
             int sourceColumn) {
    int rowBegin, rowEnd, columnBegin, columnEnd;
    runWithin(columns.rowTerms, columns.count, 1 - sourceRow, 199 - sourceRow, rowBegin, rowEnd);
    runWithin(columns.columnTerms, columns.count, 1 - sourceColumn, 319 - sourceColumn, columnBegin, columnEnd);
    const int begin = rowBegin > columnBegin ? rowBegin : columnBegin;
    const int end = rowEnd < columnEnd ? rowEnd : columnEnd;
    const std::uint8_t* origin = *source + sourceRow * screenWidth + sourceColumn;
    const std::int32_t* offsets = columns.offsets;
    if (columns.step == 1) {
        for (int i = begin; i < end; ++i) target[i] = origin[offsets[i]];
    } else {
        for (int i = begin; i < end; ++i) target[i * columns.step] = origin[offsets[i]];
    }
}
