// terminal_blocks.h: a picture into cells of block symbols (half blocks, quadrants,
// sextants) in 24-bit or 256 colours, our own way, drawing what Chafa draws from it at its
// quickest (desktop/terminal_picture.h, which keeps Chafa's as the reference the tests
// hold this to), at a fraction of its time:
// - the picture sampled at 8x8 pixels a cell, bilinearly, in Chafa's own fixed point
//   (the same pixels);
// - in each cell, the two colours at the ends of the channel that varies most, each
//   pixel given to the nearer of the two, the symbols nearest that shape tried (every
//   one Chafa may try, and those as near), each in the means of its two parts, the one
//   of least squared error taken; in 256 colours each colour the palette's entry Chafa
//   picks; a cell of one colour blank.
// Chafa sorts each cell's 64 pixels by every channel for the two ends; the extremes do
// without (a sort only where two pixels at an end differ in colour, which the sort
// orders), and each symbol is made of eight regions of the cell whose sums are taken
// once.
#pragma once

#include <cstdint>
#include <vector>

#include "desktop/terminal_screen.h"
#include "pc/render.h"

namespace desktop {

enum class SymbolSet;

// A block symbol: its character and the cell's 8x8 pixels it covers, the top left one
// in the highest bit, row after row.
struct BlockSymbol {
    char32_t glyph;
    std::uint64_t coverage;
};
// The entry of the 256-colour palette (16 to 255) Chafa gives a colour in its 240
// colours.
int chafaPaletteEntry(int red, int green, int blue);

// The symbols of a set (halves, quadrants, sextants; none for ASCII): the space, the
// full block, the half blocks, then the quadrants, then the sextants (those Chafa has:
// all but the two halves and U+1FB3B).
std::vector<BlockSymbol> blockSymbols(SymbolSet set);

class BlockConverter {
public:
    explicit BlockConverter(SymbolSet set);

    // Whether a picture of imageWidth x imageHeight pixels over columns x rows cells is
    // drawn here: one enlarged, or shrunk to no less than half (else Chafa's, which
    // samples it otherwise).
    static bool takes(int imageWidth, int imageHeight, int columns, int rows);
    // The (opaque) image over `columns` x `rows` cells into out's cells (its place and
    // cursor left as they are), in 24-bit colour or 256 colours (indexed256).
    void toCells(const pc::RgbImage& image, int columns, int rows, ColourDepth depth, CellPicture& out);
    // The image sampled at 8x8 pixels a cell, as toCells samples it (for the tests, to
    // hand Chafa the same pixels).
    static void sample(const pc::RgbImage& image, int columns, int rows, pc::RgbImage& out);

    // A step of the sampling: from the source's pixel `offset` and the next, with
    // `weight` (0..256) of the first.
    struct Step {
        std::uint16_t offset;
        std::uint16_t weight;
    };
    static std::vector<Step> steps(int from, int to);

    // The regions of a cell every symbol is made of, and the most symbols of a set.
    static constexpr int regionCount = 8, maxSymbols = 80;

private:
    struct Symbol {
        char32_t glyph;
        std::uint8_t regions;  // which of the eight regions it covers
        int pixels;            // how many pixels it covers
    };
    void sampleRows(const pc::RgbImage& image, int row);
    void horizontal(const pc::RgbImage& image, int sourceRow, std::uint8_t* out) const;
    void cellRow(TerminalCell* out);

    std::vector<Symbol> symbols_;
    bool indexed_ = false;  // the colours as entries of the 256-colour palette
    // For each region, each symbol's covering it (all bits) or not.
    alignas(16) std::int16_t covers_[regionCount][maxSymbols] = {};
    std::vector<Step> across_, down_;
    int columns_ = 0, rows_ = 0, imageWidth_ = 0, imageHeight_ = 0;
    // Two source rows sampled across (red, green, blue planes each), and which they are.
    std::vector<std::uint8_t> across0_, across1_;
    int acrossRow0_ = -1, acrossRow1_ = -1;
    // One row of cells at 8x8 pixels a cell: 8 pixel rows of three planes.
    std::vector<std::uint8_t> band_;
};

}  // namespace desktop
