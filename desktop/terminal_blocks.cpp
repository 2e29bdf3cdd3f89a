// terminal_blocks.cpp: pictures into cells of block symbols, as Chafa draws them, faster.
#include "desktop/terminal_blocks.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "desktop/terminal_picture.h"

namespace desktop {
namespace {

constexpr int cellPixels = 8;  // a cell is sampled at 8x8 pixels
constexpr int pixelsPerCell = cellPixels * cellPixels;

// The eight regions every symbol is made of: the left and right halves of four bands
// of rows (0-2, 3, 4, 5-7: a quadrant's rows are 0-3 and 4-7, a sextant's 0-2, 3-4
// and 5-7). Region 2 * band + half, of BlockConverter::regionCount.
constexpr int bandOfRow[cellPixels] = {0, 0, 0, 1, 2, 3, 3, 3};

std::uint64_t rowsAndColumns(int firstRow, int lastRow, int firstColumn, int lastColumn) {
    std::uint64_t coverage = 0;
    for (int y = firstRow; y <= lastRow; ++y)
        for (int x = firstColumn; x <= lastColumn; ++x) coverage |= std::uint64_t(1) << (63 - (y * 8 + x));
    return coverage;
}

// The quadrants: top left, top right, bottom left, bottom right.
std::uint64_t quadrants(bool tl, bool tr, bool bl, bool br) {
    return (tl ? rowsAndColumns(0, 3, 0, 3) : 0) | (tr ? rowsAndColumns(0, 3, 4, 7) : 0) |
           (bl ? rowsAndColumns(4, 7, 0, 3) : 0) | (br ? rowsAndColumns(4, 7, 4, 7) : 0);
}

// A sextant of the Unicode block's numbering: bit 2 * row + column of `cells` for each
// of its 3x2 cells, the rows of pixels 0-2, 3-4 and 5-7.
std::uint64_t sextant(int cells) {
    static constexpr int first[3] = {0, 3, 5}, last[3] = {2, 4, 7};
    std::uint64_t coverage = 0;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x)
            if (cells & (1 << (y * 2 + x))) coverage |= rowsAndColumns(first[y], last[y], x * 4, x * 4 + 3);
    return coverage;
}

// A colour's channels, and whether it is there at all (a part of no pixels is not).
struct Colour {
    int c[3] = {0, 0, 0};
    bool opaque = false;
    bool operator==(const Colour& o) const {
        return opaque == o.opaque && c[0] == o.c[0] && c[1] == o.c[1] && c[2] == o.c[2];
    }
    std::uint32_t rgb() const {
        return opaque ? std::uint32_t(c[0]) << 16 | std::uint32_t(c[1]) << 8 | std::uint32_t(c[2]) : 0;
    }
};

int lerp(int p, int q, int weight) { return q + (((p - q) * weight) >> 8); }

// The order Chafa's shell sort leaves a cell's pixels in by one channel (its first and
// last are what matter): where pixels equal in that channel differ in the others.
void sortByChannel(const std::uint8_t* channel, std::uint8_t* index) {
    static constexpr int gaps[] = {57, 23, 10, 4, 1};
    for (int i = 0; i < pixelsPerCell; ++i) index[i] = std::uint8_t(i);
    for (int gap : gaps) {
        for (int i = gap; i < pixelsPerCell; ++i) {
            std::uint8_t held = index[i];
            int j = i;
            for (; j >= gap && channel[index[j - gap]] > channel[held]; j -= gap) index[j] = index[j - gap];
            index[j] = held;
        }
    }
}

// A palette entry's colour (16..255; 256, Chafa's "transparent", black) and its squared
// distance from a colour.
int paletteDistance(const int* c, int index) {
    std::uint32_t rgb = index < 256 ? paletteColour(std::uint8_t(index)) : 0;
    int d0 = c[0] - int(rgb >> 16 & 255), d1 = c[1] - int(rgb >> 8 & 255), d2 = c[2] - int(rgb & 255);
    return d0 * d0 + d1 * d1 + d2 * d2;
}

}  // namespace

int chafaPaletteEntry(int red, int green, int blue) {
    // The cube's entry of each channel's nearest level (halfway between two levels
    // taken for the upper one), then a walk along the greys from the middle one
    // towards the colour while it comes no farther, an entry as near as the best
    // leaving it as it was. As Chafa walks: a first step up is kept under the entry it
    // started from, and the walk may step one past either end.
    auto level = [](int v) { return v < 47 ? 0 : v < 115 ? 1 : v < 155 ? 2 : v < 195 ? 3 : v < 235 ? 4 : 5; };
    const int c[3] = {red, green, blue};
    int best = 16 + 36 * level(red) + 6 * level(green) + level(blue);
    int bestError = paletteDistance(c, best);
    auto offer = [&](int index, int error) {
        if (error < bestError) {
            best = index;
            bestError = error;
        }
    };
    int i = 244;
    int last = paletteDistance(c, i);
    offer(i, last);
    int step = -1;
    int above = paletteDistance(c, i + 1);
    if (above < last) {
        offer(i, above);
        last = above;
        step = 1;
        ++i;
    }
    do {
        i += step;
        int error = paletteDistance(c, i);
        if (error > last) break;
        offer(i, error);
        last = error;
    } while (i >= 232 && i <= 255);
    return best;
}

std::vector<BlockSymbol> blockSymbols(SymbolSet set) {
    std::vector<BlockSymbol> symbols;
    if (set == SymbolSet::ascii) return symbols;
    symbols = {
        {U' ', 0},
        {U'\u2588', ~std::uint64_t(0)},
        {U'\u2580', rowsAndColumns(0, 3, 0, 7)},
        {U'\u2584', rowsAndColumns(4, 7, 0, 7)},
        {U'\u258C', rowsAndColumns(0, 7, 0, 3)},
        {U'\u2590', rowsAndColumns(0, 7, 4, 7)},
    };
    if (set == SymbolSet::halves) return symbols;
    const BlockSymbol quadrantSymbols[] = {
        {U'\u2596', quadrants(false, false, true, false)}, {U'\u2597', quadrants(false, false, false, true)},
        {U'\u2598', quadrants(true, false, false, false)}, {U'\u2599', quadrants(true, false, true, true)},
        {U'\u259A', quadrants(true, false, false, true)},  {U'\u259B', quadrants(true, true, true, false)},
        {U'\u259C', quadrants(true, true, false, true)},   {U'\u259D', quadrants(false, true, false, false)},
        {U'\u259E', quadrants(false, true, true, false)},  {U'\u259F', quadrants(false, true, true, true)},
    };
    symbols.insert(symbols.end(), std::begin(quadrantSymbols), std::end(quadrantSymbols));
    if (set == SymbolSet::quadrants) return symbols;
    // U+1FB00 on: every arrangement of 3x2 cells but none, all, the left and right
    // halves (the half blocks above) and, the last of the block, U+1FB3B (which Chafa
    // lacks: its picture is the reference).
    char32_t glyph = U'\U0001FB00';
    for (int cells = 1; cells <= 61; ++cells) {
        if (cells == 21 || cells == 42) continue;
        symbols.push_back({glyph++, sextant(cells)});
    }
    return symbols;
}

BlockConverter::BlockConverter(SymbolSet set) {
    for (const BlockSymbol& s : blockSymbols(set)) {
        Symbol symbol{s.glyph, 0, std::popcount(s.coverage)};
        for (int y = 0; y < cellPixels; ++y)
            for (int x = 0; x < cellPixels; ++x)
                if (s.coverage >> (63 - (y * 8 + x)) & 1) symbol.regions |= std::uint8_t(1 << (bandOfRow[y] * 2 + x / 4));
        symbols_.push_back(symbol);
    }
    // Fewest pixels first, as Chafa orders its symbols.
    std::stable_sort(symbols_.begin(), symbols_.end(),
                     [](const Symbol& a, const Symbol& b) { return a.pixels < b.pixels; });
    for (int r = 0; r < regionCount; ++r)
        for (std::size_t k = 0; k < symbols_.size(); ++k)
            covers_[r][k] = (symbols_[k].regions & (1 << r)) ? -1 : 0;
}

bool BlockConverter::takes(int imageWidth, int imageHeight, int columns, int rows) {
    // Chafa samples bilinearly (and so does this) where the picture is at least 2
    // pixels and shrinks to no less than half; else in boxes, or halving first.
    auto bilinear = [](int from, int to) { return from >= 2 && to >= 1 && 2 * std::int64_t(to) >= from; };
    return bilinear(imageWidth, columns * cellPixels) && bilinear(imageHeight, rows * cellPixels);
}

std::vector<BlockConverter::Step> BlockConverter::steps(int from, int to) {
    // In 32-bit fractions of a source pixel: enlarged, the first and last pixels of
    // both on each other; shrunk, each sample in the middle of the pixels it stands
    // for. The weight is the first pixel's, in 256ths.
    constexpr std::uint64_t one = std::uint64_t(1) << 32;
    std::uint64_t step, at;
    if (from > to) {
        step = std::uint64_t(from) * one / std::uint64_t(to);
        at = (step - one) / 2;
    } else {
        step = std::uint64_t(from - 1) * one / std::uint64_t(to > 1 ? to - 1 : 1);
        at = 0;
    }
    std::vector<Step> result;
    result.reserve(std::size_t(to));
    for (int i = 0; i < to; ++i, at += step) {
        std::uint64_t offset = at >> 32;
        // Past the last pair: all of the last pixel.
        if (offset >= std::uint64_t(from - 1)) {
            result.resize(std::size_t(to), Step{std::uint16_t(from - 2), 0});
            break;
        }
        result.push_back({std::uint16_t(offset), std::uint16_t(256 - ((at >> 24) & 255))});
    }
    return result;
}

void BlockConverter::horizontal(const pc::RgbImage& image, int sourceRow, std::uint8_t* out) const {
    const std::uint32_t* row = image.pixels.data() + std::size_t(sourceRow) * image.width;
    int width = columns_ * cellPixels;
    for (int x = 0; x < width; ++x) {
        Step s = across_[std::size_t(x)];
        std::uint32_t p = row[s.offset], q = row[s.offset + 1];
        for (int c = 0; c < 3; ++c) {
            int shift = 16 - 8 * c;
            out[std::size_t(c) * width + x] =
                std::uint8_t(lerp(int(p >> shift & 255), int(q >> shift & 255), s.weight));
        }
    }
}

void BlockConverter::sampleRows(const pc::RgbImage& image, int row) {
    int width = columns_ * cellPixels;
    for (int y = 0; y < cellPixels; ++y) {
        Step s = down_[std::size_t(row * cellPixels + y)];
        int first = s.offset, second = s.offset + 1;
        if (acrossRow0_ != first || acrossRow1_ != second) {
            if (acrossRow1_ == first) {
                std::swap(across0_, across1_);
                acrossRow0_ = first;
            } else {
                horizontal(image, first, across0_.data());
                acrossRow0_ = first;
            }
            horizontal(image, second, across1_.data());
            acrossRow1_ = second;
        }
        for (int c = 0; c < 3; ++c) {
            const std::uint8_t* p = across0_.data() + std::size_t(c) * width;
            const std::uint8_t* q = across1_.data() + std::size_t(c) * width;
            std::uint8_t* out = band_.data() + (std::size_t(c) * cellPixels + y) * width;
            int weight = s.weight;
            for (int x = 0; x < width; ++x) out[x] = std::uint8_t(lerp(p[x], q[x], weight));
        }
    }
}

void BlockConverter::cellRow(TerminalCell* out) {
    int width = columns_ * cellPixels;
    for (int column = 0; column < columns_; ++column) {
        // The cell's pixels, channel by channel.
        alignas(16) std::uint8_t px[3][pixelsPerCell];
        for (int c = 0; c < 3; ++c)
            for (int y = 0; y < cellPixels; ++y)
                std::memcpy(&px[c][y * cellPixels],
                            band_.data() + (std::size_t(c) * cellPixels + y) * width + column * cellPixels, cellPixels);

        // The channel that varies most (the first of equals), and its two ends.
        int lowest[3], highest[3];
        for (int c = 0; c < 3; ++c) {
            int lo = 255, hi = 0;
            for (int i = 0; i < pixelsPerCell; ++i) {
                lo = std::min(lo, int(px[c][i]));
                hi = std::max(hi, int(px[c][i]));
            }
            lowest[c] = lo;
            highest[c] = hi;
        }
        int dominant = 0;
        for (int c = 1; c < 3; ++c)
            if (highest[c] - lowest[c] > highest[dominant] - lowest[dominant]) dominant = c;
        // Its ends: the first pixels of the lowest and highest value in that channel,
        // unless pixels of the same value there differ in colour, which Chafa's sort
        // leaves in an order of its own.
        const std::uint8_t* key = px[dominant];
        int low = -1, high = -1;
        bool ambiguous = false;
        auto same = [&](int a, int b) { return px[0][a] == px[0][b] && px[1][a] == px[1][b] && px[2][a] == px[2][b]; };
        for (int i = 0; i < pixelsPerCell; ++i) {
            if (key[i] == lowest[dominant]) {
                if (low < 0)
                    low = i;
                else
                    ambiguous |= !same(i, low);
            }
            if (key[i] == highest[dominant]) {
                if (high < 0)
                    high = i;
                else
                    ambiguous |= !same(i, high);
            }
        }
        if (ambiguous) {
            std::uint8_t index[pixelsPerCell];
            sortByChannel(key, index);
            low = index[0];
            high = index[pixelsPerCell - 1];
        }
        int ends[2][3];
        for (int c = 0; c < 3; ++c) {
            ends[0][c] = px[c][low];
            ends[1][c] = px[c][high];
        }

        // Each pixel to the nearer end (the high one only when strictly nearer), counted
        // by region; the sums of each region, and of the squares.
        int towards[3], threshold = 0;
        for (int c = 0; c < 3; ++c) {
            towards[c] = 2 * (ends[1][c] - ends[0][c]);
            threshold += ends[1][c] * ends[1][c] - ends[0][c] * ends[0][c];
        }
        int highCount[regionCount] = {}, regionSize[regionCount] = {};
        int sums[regionCount][3] = {};
        int squares = 0;
        for (int y = 0; y < cellPixels; ++y) {
            for (int half = 0; half < 2; ++half) {
                int region = bandOfRow[y] * 2 + half, count = 0;
                int s[3] = {0, 0, 0};
                for (int x = half * 4; x < half * 4 + 4; ++x) {
                    int i = y * cellPixels + x;
                    int r = px[0][i], g = px[1][i], b = px[2][i];
                    count += r * towards[0] + g * towards[1] + b * towards[2] > threshold;
                    s[0] += r;
                    s[1] += g;
                    s[2] += b;
                    squares += r * r + g * g + b * b;
                }
                highCount[region] += count;
                regionSize[region] += 4;
                for (int c = 0; c < 3; ++c) sums[region][c] += s[c];
            }
        }

        // Each symbol's distance from that shape (or from its inverse): covering a
        // region adds its low pixels and takes away its high ones.
        int highPixels = 0, gain[regionCount];
        for (int r = 0; r < regionCount; ++r) {
            highPixels += highCount[r];
            gain[r] = regionSize[r] - 2 * highCount[r];
        }
        // Chafa tries the two nearest (of symbols and inverses); all as near as the
        // second of those are tried here. An inverse is as near as its symbol is far, at
        // least half the pixels: the second nearest is the second nearest symbol or
        // inverse, whichever is nearer.
        int n = int(symbols_.size());
        alignas(16) std::int16_t distance[maxSymbols];
        for (int k = 0; k < maxSymbols; ++k) distance[k] = std::int16_t(highPixels);
        for (int r = 0; r < regionCount; ++r) {
            std::int16_t g = std::int16_t(gain[r]);
            for (int k = 0; k < maxSymbols; ++k) distance[k] = std::int16_t(distance[k] + (covers_[r][k] & g));
        }
        for (int k = 0; k < maxSymbols; ++k)
            distance[k] = std::min(distance[k], std::int16_t(pixelsPerCell - distance[k]));
        for (int k = n; k < maxSymbols; ++k) distance[k] = pixelsPerCell;  // no symbol
        int first = pixelsPerCell;
        for (int k = 0; k < maxSymbols; ++k) first = std::min(first, int(distance[k]));
        int second = pixelsPerCell, atFirst = 0;
        for (int k = 0; k < maxSymbols; ++k) {
            atFirst += distance[k] == first;
            second = std::min(second, distance[k] > first ? int(distance[k]) : pixelsPerCell);
        }
        if (atFirst > 1) second = first;
        second = std::min(second, pixelsPerCell - first);

        // Of those, the one whose two parts' means leave the least squared error.
        int total[3] = {0, 0, 0};
        for (int r = 0; r < regionCount; ++r)
            for (int c = 0; c < 3; ++c) total[c] += sums[r][c];
        int best = -1;
        long long bestError = 0;
        int bestDistance = 0;
        Colour bestColours[2];
        for (int k = 0; k < n; ++k) {
            if (distance[k] > second) continue;
            const Symbol& symbol = symbols_[std::size_t(k)];
            int covered[3] = {0, 0, 0};
            for (int r = 0; r < regionCount; ++r)
                if (symbol.regions & (1 << r))
                    for (int c = 0; c < 3; ++c) covered[c] += sums[r][c];
            Colour colours[2];  // background, foreground
            int counts[2] = {pixelsPerCell - symbol.pixels, symbol.pixels};
            long long error = squares;
            for (int pen = 0; pen < 2; ++pen) {
                if (counts[pen] == 0) continue;
                colours[pen].opaque = true;
                for (int c = 0; c < 3; ++c) {
                    int sum = pen ? covered[c] : total[c] - covered[c];
                    int mean = sum / counts[pen];
                    colours[pen].c[c] = mean;
                    error += (long long)(counts[pen]) * mean * mean - 2LL * mean * sum;
                }
            }
            if (best < 0 || error < bestError || (error == bestError && distance[k] < bestDistance)) {
                best = k;
                bestError = error;
                bestDistance = distance[k];
                bestColours[0] = colours[0];
                bestColours[1] = colours[1];
            }
        }

        TerminalCell& cell = out[column];
        cell.glyph = symbols_[std::size_t(best)].glyph;
        // In 256 colours each colour as the palette's entry Chafa picks (256 for a part
        // of no pixels, none of the palette's).
        std::uint32_t foreground = bestColours[1].rgb(), background = bestColours[0].rgb();
        bool blank = cell.glyph == U' ';
        if (indexed_) {
            auto entry = [](const Colour& c) { return c.opaque ? chafaPaletteEntry(c.c[0], c.c[1], c.c[2]) : 256; };
            int f = entry(bestColours[1]), b = entry(bestColours[0]);
            blank = blank || f == b;
            foreground = f < 256 ? std::uint32_t(f) : 16;
            background = b < 256 ? std::uint32_t(b) : 16;
        } else {
            blank = blank || bestColours[0] == bestColours[1];
        }
        // A cell of one colour is blank, in the foreground of the cell before it for the
        // one it does not show (fewer colour changes).
        if (blank) {
            cell.glyph = U' ';
            if (column > 0) foreground = out[column - 1].foreground;
        }
        cell.foreground = foreground;
        cell.background = background;
    }
}

void BlockConverter::toCells(const pc::RgbImage& image, int columns, int rows, ColourDepth depth, CellPicture& out) {
    indexed_ = depth != ColourDepth::trueColour;
    if (columns != columns_ || rows != rows_ || image.width != imageWidth_ || image.height != imageHeight_) {
        columns_ = columns;
        rows_ = rows;
        imageWidth_ = image.width;
        imageHeight_ = image.height;
        across_ = steps(image.width, columns * cellPixels);
        down_ = steps(image.height, rows * cellPixels);
        across0_.assign(std::size_t(3) * columns * cellPixels, 0);
        across1_.assign(std::size_t(3) * columns * cellPixels, 0);
        band_.assign(std::size_t(3) * cellPixels * columns * cellPixels, 0);
    }
    acrossRow0_ = acrossRow1_ = -1;
    if (out.width != columns || out.height != rows) out.resize(columns, rows);
    for (int row = 0; row < rows; ++row) {
        sampleRows(image, row);
        cellRow(out.cells.data() + std::size_t(row) * columns);
    }
}

void BlockConverter::sample(const pc::RgbImage& image, int columns, int rows, pc::RgbImage& out) {
    int width = columns * cellPixels, height = rows * cellPixels;
    std::vector<Step> across = steps(image.width, width), down = steps(image.height, height);
    out.width = width;
    out.height = height;
    out.pixels.assign(std::size_t(width) * height, 0);
    for (int y = 0; y < height; ++y) {
        Step v = down[std::size_t(y)];
        for (int x = 0; x < width; ++x) {
            Step h = across[std::size_t(x)];
            std::uint32_t pixel = 0xFF000000u;
            for (int shift : {16, 8, 0}) {
                auto at = [&](int sy, int sx) {
                    return int(image.pixels[std::size_t(sy) * image.width + sx] >> shift & 255);
                };
                int top = lerp(at(v.offset, h.offset), at(v.offset, h.offset + 1), h.weight);
                int bottom = lerp(at(v.offset + 1, h.offset), at(v.offset + 1, h.offset + 1), h.weight);
                pixel |= std::uint32_t(lerp(top, bottom, v.weight)) << shift;
            }
            out.pixels[std::size_t(y) * width + x] = pixel;
        }
    }
}

}  // namespace desktop
