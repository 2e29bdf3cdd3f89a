// test_terminal_blocks.cpp: our own block symbols (desktop/terminal_blocks.h) held to
// Chafa's, the reference: the same symbols, the same sampled pixels, and in every cell
// the same picture or one of less error, over pictures of the show, of noise and of
// few colours (equal extremes in other colours, which Chafa's sort orders); and the
// conversion of the last picture kept only while its pixels and colours stay.
#include <gtest/gtest.h>

#include <chafa.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "capture/scenes.h"
#include "desktop/terminal_blocks.h"
#include "desktop/terminal_picture.h"
#include "pc/emulator.h"
#include "pc/render.h"
#include "support.h"
#include "timeline/run.h"

namespace {

using desktop::BlockConverter;
using desktop::CellPicture;
using desktop::ColourDepth;
using desktop::PictureConverter;
using desktop::PixelMode;
using desktop::SymbolSet;
using desktop::TerminalCell;

const std::map<char32_t, std::uint64_t>& coverages() {
    static const std::map<char32_t, std::uint64_t> table = [] {
        std::map<char32_t, std::uint64_t> t;
        for (const desktop::BlockSymbol& s : desktop::blockSymbols(SymbolSet::sextants)) t[s.glyph] = s.coverage;
        return t;
    }();
    return table;
}

// The 8x8 pixels a cell shows (0x00RRGGBB); false for a character not in the table.
bool shown(const TerminalCell& cell, std::uint32_t* pixels, bool indexed = false) {
    auto found = coverages().find(cell.glyph);
    if (found == coverages().end()) return false;
    auto rgb = [&](std::uint32_t c) { return indexed ? desktop::paletteColour(std::uint8_t(c)) : c & 0xFFFFFF; };
    for (int i = 0; i < 64; ++i)
        pixels[i] = (found->second >> (63 - i) & 1) ? rgb(cell.foreground) : rgb(cell.background);
    return true;
}

// The squared error of a cell against the sampled picture's pixels.
long long cellError(const TerminalCell& cell, const pc::RgbImage& sampled, int column, int row) {
    std::uint32_t pixels[64];
    if (!shown(cell, pixels)) return -1;
    long long error = 0;
    for (int i = 0; i < 64; ++i) {
        std::uint32_t p = sampled.pixels[std::size_t(row * 8 + i / 8) * sampled.width + column * 8 + i % 8];
        for (int shift : {16, 8, 0}) {
            int d = int(p >> shift & 255) - int(pixels[i] >> shift & 255);
            error += d * d;
        }
    }
    return error;
}

pc::RgbImage picture(const pc::ScanOut& scanOut) {
    pc::RgbImage image;
    pc::renderPicture(scanOut, image);
    return image;
}

// Pictures of the show (seed 1): a few of each scene's graphics.
const std::vector<pc::RgbImage>& showPictures() {
    static const std::vector<pc::RgbImage> pictures = [] {
        std::vector<pc::RgbImage> kept;
        pc::Setup setup;
        setup.mirrorConsole = false;
        setup.seed = 1;
        std::map<int, int> seen;
        pc::setScanOutSink([&](const pc::ScanOut& p) {
            if (p.mode != 0x13) return;
            int n = seen[capture::sceneIndex(p.mode, p.presents)]++;
            if (n == 3 || n == 40 || n == 150) kept.push_back(picture(p));
        });
        test::runWholeShow(setup);
        pc::setScanOutSink(nullptr);
        return kept;
    }();
    return pictures;
}

// Noise, and pictures of a few colours in blocks of pixels (many cells whose extremes
// in a channel are pixels of other colours).
pc::RgbImage madeUp(int width, int height, int colours, int block, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint32_t> palette{std::vector<std::uint32_t>(std::size_t(colours))};
    for (std::uint32_t& c : palette) {
        // Channels from a few values, so that equal channels of unlike colours abound.
        static constexpr std::uint32_t levels[] = {0, 40, 128, 200, 255};
        c = 0xFF000000u | levels[random() % 5] << 16 | levels[random() % 5] << 8 | levels[random() % 5];
    }
    pc::RgbImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(std::size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::mt19937 cell(seed * 7919u + unsigned((y / block) * 1000 + x / block));
            image.pixels[std::size_t(y) * width + x] =
                colours > 0 ? palette[cell() % palette.size()] : 0xFF000000u | (cell() & 0xFFFFFF);
        }
    return image;
}

struct Comparison {
    int cells = 0, same = 0, asGood = 0, better = 0, worse = 0, unknown = 0;
    int unlike256 = 0;  // cells of the same choice in 24-bit that differ in 256 colours
    std::string firstWorse, firstUnlike256;
};

// Ours against Chafa's on one image over columns x rows cells.
void compare(const pc::RgbImage& image, int columns, int rows, SymbolSet set, Comparison& c) {
    PictureConverter converter(PixelMode::symbols, ColourDepth::trueColour, set);
    CellPicture ours, chafas, ours256, chafas256;
    converter.toCells(image, columns, rows, ours);
    converter.toCellsByChafa(image, columns, rows, chafas);
    converter.setDepth(ColourDepth::indexed256);
    converter.toCells(image, columns, rows, ours256);
    converter.toCellsByChafa(image, columns, rows, chafas256);
    pc::RgbImage sampled;
    BlockConverter::sample(image, columns, rows, sampled);
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            const TerminalCell& a = ours.cells[std::size_t(row) * columns + column];
            const TerminalCell& b = chafas.cells[std::size_t(row) * columns + column];
            ++c.cells;
            std::uint32_t pa[64], pb[64];
            if (!shown(a, pa) || !shown(b, pb)) {
                ++c.unknown;
                continue;
            }
            if (std::equal(pa, pa + 64, pb)) {
                ++c.same;
                // The same choice: the same in 256 colours.
                const TerminalCell& a256 = ours256.cells[std::size_t(row) * columns + column];
                const TerminalCell& b256 = chafas256.cells[std::size_t(row) * columns + column];
                if (!shown(a256, pa, true) || !shown(b256, pb, true) || !std::equal(pa, pa + 64, pb)) {
                    if (c.unlike256++ == 0)
                        c.firstUnlike256 = "cell " + std::to_string(column) + "," + std::to_string(row) + ": U+" +
                                           std::to_string(unsigned(a256.glyph)) + " " +
                                           std::to_string(a256.foreground) + "/" + std::to_string(a256.background) +
                                           ", Chafa's U+" + std::to_string(unsigned(b256.glyph)) + " " +
                                           std::to_string(b256.foreground) + "/" + std::to_string(b256.background);
                }
                continue;
            }
            long long ea = cellError(a, sampled, column, row), eb = cellError(b, sampled, column, row);
            if (ea < eb) {
                ++c.better;
            } else if (ea == eb) {
                ++c.asGood;  // another symbol of the same error (Chafa's order among equals is its own)
            } else {
                if (c.worse++ == 0)
                    c.firstWorse = "cell " + std::to_string(column) + "," + std::to_string(row) + " of " +
                                   std::to_string(columns) + "x" + std::to_string(rows) + ": U+" +
                                   std::to_string(unsigned(a.glyph)) + " error " + std::to_string(ea) + ", Chafa's U+" +
                                   std::to_string(unsigned(b.glyph)) + " error " + std::to_string(eb);
            }
        }
}

// Each symbol of the table, drawn in two colours at 8x8 pixels, is drawn back by Chafa
// as that picture: the table's characters cover what Chafa's cover.
TEST(TerminalBlocks, TheSymbolsAreChafas) {
    for (SymbolSet set : {SymbolSet::halves, SymbolSet::quadrants, SymbolSet::sextants}) {
        PictureConverter converter(PixelMode::symbols, ColourDepth::trueColour, set);
        for (const desktop::BlockSymbol& symbol : desktop::blockSymbols(set)) {
            pc::RgbImage image;
            image.width = image.height = 8;
            for (int i = 0; i < 64; ++i)
                image.pixels.push_back((symbol.coverage >> (63 - i) & 1) ? 0xFFC81E5Au : 0xFF148C3Cu);
            CellPicture cells;
            converter.toCellsByChafa(image, 1, 1, cells);
            std::uint32_t pixels[64];
            ASSERT_TRUE(shown(cells.cells[0], pixels)) << "Chafa drew U+" << std::hex << unsigned(cells.cells[0].glyph)
                                                       << ", which the table lacks";
            for (int i = 0; i < 64; ++i)
                EXPECT_EQ(pixels[i], image.pixels[std::size_t(i)] & 0xFFFFFF)
                    << "U+" << std::hex << unsigned(symbol.glyph) << " pixel " << std::dec << i;
        }
    }
}

// The pixels sampled at 8x8 a cell, handed to Chafa as they are, give the cells Chafa
// draws from the picture itself (enlarged, the same size, and shrunk).
TEST(TerminalBlocks, TheSamplingIsChafas) {
    struct Case {
        int columns, rows;
    };
    const Case cases[] = {{160, 60}, {100, 40}, {37, 13}, {40, 25}, {30, 20}};
    const std::vector<pc::RgbImage>& pictures = showPictures();
    ASSERT_GE(pictures.size(), 20u);
    for (const Case& c : cases) {
        for (std::size_t i = 0; i < pictures.size(); i += 7) {
            ASSERT_TRUE(BlockConverter::takes(pictures[i].width, pictures[i].height, c.columns, c.rows));
            PictureConverter converter(PixelMode::symbols, ColourDepth::trueColour, SymbolSet::sextants);
            pc::RgbImage sampled;
            BlockConverter::sample(pictures[i], c.columns, c.rows, sampled);
            CellPicture fromPicture, fromSampled;
            converter.toCellsByChafa(pictures[i], c.columns, c.rows, fromPicture);
            converter.toCellsByChafa(sampled, c.columns, c.rows, fromSampled);
            int differ = 0;
            for (std::size_t k = 0; k < fromPicture.cells.size(); ++k) {
                const TerminalCell &a = fromPicture.cells[k], &b = fromSampled.cells[k];
                differ += a.glyph != b.glyph || a.foreground != b.foreground || a.background != b.background;
            }
            EXPECT_EQ(differ, 0) << "picture " << i << " at " << c.columns << "x" << c.rows;
        }
    }
    // Shrunk to less than half, Chafa samples otherwise: those are Chafa's own.
    EXPECT_FALSE(BlockConverter::takes(320, 200, 19, 12));
    EXPECT_FALSE(BlockConverter::takes(1, 200, 19, 12));
}

// In every cell ours shows what Chafa's shows, or a picture of no more squared error (it
// tries every symbol as near as the second nearest Chafa tries, where Chafa's order
// among symbols as near decides which it tries); never one of more. The show looks
// the same: all but a few cells show the same. In 256 colours every cell of the same
// choice shows the same.
TEST(TerminalBlocks, EveryCellIsChafasOrBetter) {
    struct Case {
        const char* name;
        std::vector<pc::RgbImage> images;
        int columns, rows;
        SymbolSet set;
        bool ofTheShow;
    };
    std::vector<pc::RgbImage> show;
    for (std::size_t i = 0; i < showPictures().size(); i += 2) show.push_back(showPictures()[i]);
    std::vector<pc::RgbImage> noise, few, blocks;
    for (unsigned seed = 1; seed <= 3; ++seed) {
        noise.push_back(madeUp(320, 96, 0, 1, seed));
        few.push_back(madeUp(320, 96, 3, 1, seed));
        blocks.push_back(madeUp(320, 200, 4, 3, seed));
    }
    const Case cases[] = {
        {"the show at 160x60", show, 160, 60, SymbolSet::sextants, true},
        {"the show at 37x13 in quadrants", show, 37, 13, SymbolSet::quadrants, true},
        {"the show at 100x40 in halves", show, 100, 40, SymbolSet::halves, true},
        {"noise, a pixel each", noise, 40, 12, SymbolSet::sextants, false},
        {"three colours", few, 40, 12, SymbolSet::sextants, false},
        {"four colours in blocks, enlarged", blocks, 113, 47, SymbolSet::sextants, false},
    };
    for (const Case& c : cases) {
        Comparison result;
        for (const pc::RgbImage& image : c.images) compare(image, c.columns, c.rows, c.set, result);
        EXPECT_EQ(result.unknown, 0) << c.name;
        EXPECT_EQ(result.worse, 0) << c.name << ": " << result.firstWorse;
        EXPECT_EQ(result.unlike256, 0) << c.name << " in 256 colours: " << result.firstUnlike256;
        std::printf("%s: %d cells, %d the same, %d as good, %d better\n", c.name, result.cells, result.same,
                    result.asGood, result.better);
        if (c.ofTheShow) {
            EXPECT_GE(result.same, 0.95 * result.cells) << c.name;
        }
    }
}

// Each colour in 256 colours is the palette's entry Chafa gives it: a cell of the colour
// alone, drawn blank by Chafa, has that background. The colours: a grid over the cube,
// every grey and the colours about each channel's steps.
TEST(TerminalBlocks, ThePalettesEntriesAreChafas) {
    std::vector<std::uint32_t> colours;
    for (int r = 0; r < 256; r += 8)
        for (int g = 0; g < 256; g += 8)
            for (int b = 0; b < 256; b += 8) colours.push_back(std::uint32_t(r << 16 | g << 8 | b));
    for (int v = 0; v < 256; ++v) {
        for (std::uint32_t other : {0x000000u, 0x010001u, 0x000200u, 0x0A0A0Au})
            colours.push_back(std::uint32_t(v) * 0x010101u ^ other);  // greys, and near them
        colours.push_back(std::uint32_t(v << 16 | 0x0080));
        colours.push_back(std::uint32_t(v << 8 | 0xC8));
        colours.push_back(std::uint32_t(0x5A1E00 | v));
    }
    const int columns = 200, rows = int(colours.size() + columns - 1) / columns;
    pc::RgbImage image;
    image.width = columns * 8;
    image.height = rows * 8;
    image.pixels.assign(std::size_t(image.width) * image.height, 0xFF000000u);
    for (std::size_t k = 0; k < colours.size(); ++k)
        for (int i = 0; i < 64; ++i)
            image.pixels[(k / columns * 8 + std::size_t(i / 8)) * image.width + k % columns * 8 + std::size_t(i % 8)] =
                0xFF000000u | colours[k];
    PictureConverter converter(PixelMode::symbols, ColourDepth::indexed256, SymbolSet::sextants);
    CellPicture cells;
    converter.toCellsByChafa(image, columns, rows, cells);
    int unlike = 0;
    for (std::size_t k = 0; k < colours.size(); ++k) {
        std::uint32_t c = colours[k];
        int ours = desktop::chafaPaletteEntry(int(c >> 16), int(c >> 8 & 255), int(c & 255));
        ASSERT_EQ(cells.cells[k].glyph, U' ');
        if (int(cells.cells[k].background) != ours && unlike++ < 5)
            ADD_FAILURE() << std::hex << "colour " << c << ": entry " << std::dec << ours << ", Chafa's "
                          << cells.cells[k].background;
    }
    EXPECT_EQ(unlike, 0) << "of " << colours.size();
}

// The cells of the last conversion stand for a picture only while its pixels, its box
// and its colours are the same.
TEST(TerminalBlocks, TheLastConversionIsKeptOnlyForTheSamePicture) {
    const std::vector<pc::RgbImage>& pictures = showPictures();
    const pc::RgbImage& a = pictures[5];
    pc::RgbImage b = a;
    b.pixels[100 * 320 + 160] ^= 0x00FFFFFF;  // one pixel of the middle
    auto fresh = [](const pc::RgbImage& image, ColourDepth depth, int columns, int rows) {
        PictureConverter converter(PixelMode::symbols, depth, SymbolSet::sextants);
        CellPicture cells;
        converter.toCells(image, columns, rows, cells);
        return cells.cells;
    };
    auto same = [](const std::vector<TerminalCell>& x, const std::vector<TerminalCell>& y) {
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (x[i].glyph != y[i].glyph || x[i].foreground != y[i].foreground || x[i].background != y[i].background)
                return false;
        return true;
    };
    ASSERT_FALSE(same(fresh(a, ColourDepth::trueColour, 160, 60), fresh(b, ColourDepth::trueColour, 160, 60)));
    PictureConverter converter(PixelMode::symbols, ColourDepth::trueColour, SymbolSet::sextants);
    CellPicture cells;
    converter.toCells(a, 160, 60, cells);
    EXPECT_TRUE(same(cells.cells, fresh(a, ColourDepth::trueColour, 160, 60)));
    cells.cells[0].glyph = U'x';  // what the caller does with its cells is its own
    converter.toCells(a, 160, 60, cells);
    EXPECT_TRUE(same(cells.cells, fresh(a, ColourDepth::trueColour, 160, 60))) << "the same picture again";
    converter.toCells(b, 160, 60, cells);
    EXPECT_TRUE(same(cells.cells, fresh(b, ColourDepth::trueColour, 160, 60))) << "one pixel changed";
    converter.toCells(b, 100, 40, cells);
    EXPECT_TRUE(same(cells.cells, fresh(b, ColourDepth::trueColour, 100, 40))) << "another box";
    converter.setDepth(ColourDepth::indexed256);
    converter.toCells(b, 100, 40, cells);
    EXPECT_TRUE(same(cells.cells, fresh(b, ColourDepth::indexed256, 100, 40))) << "256 colours";
    converter.setDepth(ColourDepth::trueColour);
    converter.toCells(b, 100, 40, cells);
    EXPECT_TRUE(same(cells.cells, fresh(b, ColourDepth::trueColour, 100, 40))) << "24-bit again";
}

}  // namespace
