// test_terminal_screen.cpp: the terminal's cells and the bytes that change them
// (desktop/terminal_screen.h). What ScreenWriter sends is played into a small model
// of a terminal, which must then show every picture drawn, whether it was sent whole
// or as the cells that changed; and a picture drawn again sends nothing. Also the
// text screen as cells, the 256-colour palette's nearest colour against a search of
// the whole palette, and the 4:3 box a picture takes in the cells.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "desktop/terminal_screen.h"
#include "pc/render.h"

namespace {

using desktop::CellPicture;
using desktop::ColourDepth;
using desktop::TerminalCell;

constexpr char32_t fullBlock = U'\u2588';

// A terminal without automatic margins, as the backend sets it, that understands
// what ScreenWriter sends: cursor moves (CUP, CUF), colours (SGR 0, 38/48 with 2 or
// 5), erasing the screen in the current background, showing and hiding the cursor,
// synchronised updates, and UTF-8 characters.
struct TerminalModel {
    int columns, rows;
    std::vector<desktop::TerminalCell> cells;
    int column = 0, row = 0;
    bool cursorVisible = true;
    std::uint32_t foreground = 0xC0C0C0, background = 0x123456;  // the defaults: not black
    std::vector<std::string> unknown;

    TerminalModel(int columns_, int rows_) : columns(columns_), rows(rows_), cells(std::size_t(columns_) * rows_) {
        for (desktop::TerminalCell& cell : cells) cell = {U'?', 0xABCDEF, 0xFEDCBA};  // garbage before the first draw
    }

    desktop::TerminalCell& at(int c, int r) { return cells[std::size_t(r) * columns + c]; }

    void play(const std::string& bytes) {
        for (std::size_t i = 0; i < bytes.size();) {
            unsigned char c = bytes[i];
            if (c == 0x1b) {
                ASSERT_LT(i + 1, bytes.size());
                ASSERT_EQ(bytes[i + 1], '[');
                std::size_t end = i + 2;
                while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7e)) ++end;
                ASSERT_LT(end, bytes.size());
                control(bytes.substr(i + 2, end - i - 2), bytes[end]);
                i = end + 1;
                continue;
            }
            char32_t u = c;
            int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
            if (more) u = c & (0x3F >> more);
            ++i;
            for (int k = 0; k < more; ++k, ++i) u = u << 6 | (bytes[i] & 0x3F);
            ASSERT_TRUE(column < columns && row < rows) << "a character outside the terminal";
            at(column, row) = {u, foreground, background};
            if (column + 1 < columns) ++column;
        }
    }

    void control(const std::string& parameters, char final) {
        std::vector<int> numbers(1, 0);
        bool private_ = !parameters.empty() && parameters[0] == '?';
        for (char p : parameters.substr(private_ ? 1 : 0)) {
            if (p == ';')
                numbers.push_back(0);
            else
                numbers.back() = numbers.back() * 10 + (p - '0');
        }
        if (private_ && (numbers[0] == 25) && (final == 'h' || final == 'l')) {
            cursorVisible = final == 'h';
        } else if (private_ && numbers[0] == 2026) {
        } else if (final == 'H') {
            row = std::max(1, numbers[0]) - 1;
            column = std::max(1, numbers.size() > 1 ? numbers[1] : 1) - 1;
        } else if (final == 'C') {
            column = std::min(columns - 1, column + std::max(1, numbers[0]));
        } else if (final == 'J' && numbers[0] == 2) {
            for (desktop::TerminalCell& cell : cells) cell = {U' ', foreground, background};
        } else if (final == 'm') {
            for (std::size_t k = 0; k < numbers.size(); ++k) {
                int n = numbers[k];
                if (n == 0) {
                    foreground = 0xC0C0C0;
                    background = 0x123456;
                } else if ((n == 38 || n == 48) && numbers[k + 1] == 2) {
                    std::uint32_t rgb = std::uint32_t(numbers[k + 2]) << 16 | std::uint32_t(numbers[k + 3]) << 8 |
                                        std::uint32_t(numbers[k + 4]);
                    (n == 38 ? foreground : background) = rgb;
                    k += 4;
                } else if ((n == 38 || n == 48) && numbers[k + 1] == 5) {
                    // Black (16) is what matters; others keep their index.
                    std::uint32_t index = std::uint32_t(numbers[k + 2]);
                    (n == 38 ? foreground : background) = index;
                    k += 2;
                } else {
                    unknown.push_back(parameters + final);
                }
            }
        } else {
            unknown.push_back(parameters + final);
        }
    }
};

// Whether the model shows the picture: each cell of it as it looks, everything around
// it black, the cursor where the picture puts it.
void expectShows(TerminalModel& model, const desktop::CellPicture& picture, desktop::ColourDepth depth,
                 const std::string& what) {
    std::uint32_t black = depth == desktop::ColourDepth::trueColour ? 0 : 16;
    EXPECT_TRUE(model.unknown.empty()) << what << ": sent " << model.unknown.front();
    for (int r = 0; r < model.rows; ++r) {
        for (int c = 0; c < model.columns; ++c) {
            const desktop::TerminalCell& shown = model.at(c, r);
            int pc = c - picture.left, pr = r - picture.top;
            if (pc < 0 || pr < 0 || pc >= picture.width || pr >= picture.height) {
                ASSERT_TRUE(shown.glyph == U' ' && shown.background == black)
                    << what << ": (" << c << ", " << r << ") around the picture is not black";
                continue;
            }
            const desktop::TerminalCell& wanted = picture.cells[std::size_t(pr) * picture.width + pc];
            // A blank shows only its background, a full block only its foreground.
            bool looksAlike = shown.glyph == wanted.glyph &&
                              (wanted.glyph == U' ' || shown.foreground == wanted.foreground) &&
                              (wanted.glyph == fullBlock || shown.background == wanted.background);
            ASSERT_TRUE(looksAlike)
                << what << ": cell (" << pc << ", " << pr << ") shows " << std::uint32_t(shown.glyph) << " "
                << shown.foreground << "/" << shown.background << ", not " << std::uint32_t(wanted.glyph) << " "
                << wanted.foreground << "/" << wanted.background;
        }
    }
    EXPECT_EQ(model.cursorVisible, picture.cursorShown) << what;
    if (picture.cursorShown) {
        EXPECT_EQ(model.column, picture.left + picture.cursorColumn) << what;
        EXPECT_EQ(model.row, picture.top + picture.cursorRow) << what;
    }
}

TEST(TerminalScreen, DrawnWholeOrByChangesTheTerminalShowsEachPicture) {
    const char32_t glyphs[] = {U' ', fullBlock, U'\u2580', U'\u2584', U'\u258C', U'\u2597', U'\U0001FB0B', U'A'};
    for (desktop::ColourDepth depth : {desktop::ColourDepth::trueColour, desktop::ColourDepth::indexed256}) {
        std::mt19937 random(7);
        auto colour = [&]() -> std::uint32_t {
            // Few colours, so that cells often keep one of their two.
            std::uint32_t k = random() % 4;
            return depth == desktop::ColourDepth::trueColour ? k * 0x3F1F0Fu : 16 + k * 43;
        };
        // An odd, asymmetric picture off the terminal's corner; its last column is the
        // terminal's last, where the cursor does not advance.
        TerminalModel model(13, 9);
        desktop::CellPicture picture;
        picture.resize(7, 5);
        picture.left = 6;
        picture.top = 2;
        desktop::ScreenWriter writer(depth);
        std::string out;
        for (int frame = 0; frame < 60; ++frame) {
            // Frame 0 fills every cell; after that a few cells change, or none.
            int changes = frame == 0 ? picture.width * picture.height : int(random() % 6);
            for (int k = 0; k < changes; ++k) {
                desktop::TerminalCell& cell = frame == 0 ? picture.cells[std::size_t(k)]
                                                : picture.cells[random() % picture.cells.size()];
                // A new cell, or only one of its colours changed (which a blank or a full
                // block may not show).
                switch (frame == 0 ? 0 : random() % 3) {
                    case 0: cell = {glyphs[random() % std::size(glyphs)], colour(), colour()}; break;
                    case 1: cell.foreground = colour(); break;
                    default: cell.background = colour(); break;
                }
            }
            picture.cursorShown = frame % 7 < 3;
            picture.cursorColumn = int(random() % picture.width);
            picture.cursorRow = int(random() % picture.height);
            if (frame == 40) writer.forget();  // drawn whole again
            out.clear();
            writer.draw(picture, out);
            model.play(out);
            expectShows(model, picture, depth, "frame " + std::to_string(frame));
            if (frame > 0 && frame != 40) {
                EXPECT_LT(out.size(), 400u) << "frame " << frame << ": not only the changes";
            }
            // The same picture again: nothing to send.
            out.clear();
            writer.draw(picture, out);
            EXPECT_EQ(out, "") << "frame " << frame;
        }
    }
}

TEST(TerminalScreen, AMovedOrResizedPictureIsDrawnWholeOnBlack) {
    TerminalModel model(20, 10);
    desktop::ScreenWriter writer(desktop::ColourDepth::trueColour);
    desktop::CellPicture picture;
    picture.resize(9, 6);
    for (desktop::TerminalCell& cell : picture.cells) cell = {fullBlock, 0xFF0000, 0x00FF00};
    std::string out;
    writer.draw(picture, out);
    model.play(out);
    expectShows(model, picture, desktop::ColourDepth::trueColour, "first");
    // Elsewhere, and smaller: the old cells must not stay.
    picture.resize(4, 3);
    for (desktop::TerminalCell& cell : picture.cells) cell = {U'\u2580', 0x0000FF, 0xFFFFFF};
    picture.left = 11;
    picture.top = 5;
    out.clear();
    writer.draw(picture, out);
    model.play(out);
    expectShows(model, picture, desktop::ColourDepth::trueColour, "moved");
}

TEST(TerminalScreen, TextScreenCellsAreCodePage437ThroughTheDac) {
    pc::ScanOut picture;
    picture.mode = 3;
    for (int i = 0; i < 256; ++i) {
        picture.dac[i * 3 + 0] = std::uint8_t(i % 64);
        picture.dac[i * 3 + 1] = std::uint8_t((i * 7) % 64);
        picture.dac[i * 3 + 2] = std::uint8_t(63 - i % 64);
    }
    for (std::uint16_t& cell : picture.text) cell = 0x0720;
    picture.text[0] = 0x1F8E;               // Ä, bright white on blue
    picture.text[79] = 0x4E01;              // ☺ at the end of the first row, yellow on red
    picture.text[24 * 80 + 3] = 0xF4DB;     // █ red on light grey (the blink bit is no colour)
    picture.cursorColumn = 5;
    picture.cursorRow = 2;
    desktop::CellPicture cells;
    desktop::textScreenCells(picture, desktop::ColourDepth::trueColour, 101, 40, cells);
    EXPECT_EQ(cells.left, 10);
    EXPECT_EQ(cells.top, 7);
    ASSERT_EQ(cells.width, 80);
    ASSERT_EQ(cells.height, 25);
    auto rgb = [&](int colour) { return pc::dacColour(picture, pc::textColourToDac(colour)) & 0xFFFFFF; };
    EXPECT_EQ(cells.cells[0].glyph, U'\u00C4');
    EXPECT_EQ(cells.cells[0].foreground, rgb(15));
    EXPECT_EQ(cells.cells[0].background, rgb(1));
    EXPECT_EQ(cells.cells[79].glyph, U'\u263A');
    EXPECT_EQ(cells.cells[79].foreground, rgb(14));
    EXPECT_EQ(cells.cells[79].background, rgb(4));
    EXPECT_EQ(cells.cells[24 * 80 + 3].glyph, fullBlock);
    EXPECT_EQ(cells.cells[24 * 80 + 3].foreground, rgb(4));
    EXPECT_EQ(cells.cells[24 * 80 + 3].background, rgb(7));
    EXPECT_EQ(cells.cells[1].glyph, U' ');
    EXPECT_TRUE(cells.cursorShown);
    EXPECT_EQ(cells.cursorColumn, 5);
    EXPECT_EQ(cells.cursorRow, 2);
    // In 256 colours: the palette's nearest.
    desktop::textScreenCells(picture, desktop::ColourDepth::indexed256, 80, 25, cells);
    EXPECT_EQ(cells.left, 0);
    EXPECT_EQ(cells.top, 0);
    EXPECT_EQ(cells.cells[0].foreground, desktop::nearestPaletteColour(rgb(15)));
}

// The 256-colour palette's entries 16..255: the 6x6x6 cube and the grey ramp.
std::uint32_t paletteEntry(int index) {
    static const int levels[6] = {0, 95, 135, 175, 215, 255};
    if (index >= 232) {
        std::uint32_t grey = std::uint32_t(8 + 10 * (index - 232));
        return grey << 16 | grey << 8 | grey;
    }
    int i = index - 16;
    return std::uint32_t(levels[i / 36]) << 16 | std::uint32_t(levels[(i / 6) % 6]) << 8 | std::uint32_t(levels[i % 6]);
}

int distance(std::uint32_t a, std::uint32_t b) {
    int sum = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        sum += d * d;
    }
    return sum;
}

TEST(TerminalScreen, NearestPaletteColourIsAsNearAsASearchOfThePalette) {
    for (int r = 0; r < 256; r += 5)
        for (int g = 0; g < 256; g += 3)
            for (int b = 0; b < 256; b += 2) {
                std::uint32_t rgb = std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b);
                int best = 1 << 30;
                for (int i = 16; i < 256; ++i) best = std::min(best, distance(rgb, paletteEntry(i)));
                int chosen = desktop::nearestPaletteColour(rgb);
                ASSERT_GE(chosen, 16);
                ASSERT_EQ(distance(rgb, paletteEntry(chosen)), best) << r << "," << g << "," << b;
            }
}

TEST(TerminalScreen, FitCellsKeepsTheAspectInPixels) {
    struct Case {
        int columns, rows, cellWidth, cellHeight;
        desktop::CellBox box;
    };
    const Case cases[] = {
        {160, 60, 10, 20, {0, 0, 160, 60}},   // 1600x1200 pixels: exactly 4:3
        {100, 40, 10, 20, {0, 1, 100, 38}},   // the width decides
        {200, 40, 10, 20, {46, 0, 107, 40}},  // the height decides
        {80, 25, 9, 18, {6, 0, 67, 25}},      // 720x450 pixels: 603x450 of them
        {81, 30, 8, 16, {0, 0, 80, 30}},      // 640x480 of 648x480 pixels
        {1, 1, 10, 20, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        desktop::CellBox box = desktop::fitCells(c.columns, c.rows, c.cellWidth, c.cellHeight, 4, 3);
        EXPECT_EQ(box.left, c.box.left) << c.columns << "x" << c.rows;
        EXPECT_EQ(box.top, c.box.top) << c.columns << "x" << c.rows;
        EXPECT_EQ(box.width, c.box.width) << c.columns << "x" << c.rows;
        EXPECT_EQ(box.height, c.box.height) << c.columns << "x" << c.rows;
    }
}

// Where the locale's characters are not UTF-8, every glyph goes as the ASCII nearest
// its shape, and the writer sends no byte beyond ASCII; without colours, no colour.
TEST(TerminalScreen, AsciiAndMonochromeSendOnlyWhatTheTerminalShows) {
    const std::pair<char32_t, char> glyphs[] = {
        {U'A', 'A'},      {U'~', '~'},      {U'\u2500', '-'}, {U'\u2550', '-'}, {U'\u2502', '|'},
        {U'\u2551', '|'}, {U'\u250C', '+'}, {U'\u256C', '+'}, {U'\u2588', '#'}, {U'\u2580', '#'},
        {U'\u2591', '.'}, {U'\u2592', ':'}, {U'\u2593', '#'}, {U'\u00E9', '?'}, {U'\u263A', '?'},
    };
    for (const auto& [glyph, ascii] : glyphs) EXPECT_EQ(desktop::asciiGlyph(glyph), ascii) << std::uint32_t(glyph);
    desktop::CellPicture picture;
    picture.resize(4, 2);
    picture.cells[0] = {U'\u2588', 0xFF0000, 0x00FF00};
    picture.cells[1] = {U'\u2500', 0x0000FF, 0};
    picture.cells[5] = {U'\u00C7', 0xFFFFFF, 0x123456};
    for (ColourDepth depth : {ColourDepth::trueColour, ColourDepth::monochrome}) {
        desktop::ScreenWriter writer(depth, true);
        std::string out;
        writer.draw(picture, out);
        for (unsigned char c : out) EXPECT_LT(c, 0x80) << "a byte beyond ASCII";
        EXPECT_NE(out.find('#'), std::string::npos);
        EXPECT_NE(out.find('-'), std::string::npos);
        EXPECT_NE(out.find('?'), std::string::npos);
        bool colours = out.find("38;") != std::string::npos || out.find("48;") != std::string::npos;
        EXPECT_EQ(colours, depth != ColourDepth::monochrome);
    }
}

// With a tolerance, a cell that changed a little is left as the terminal shows it, but
// for no more than three pictures in a row (a slow fade still fades); a cell that
// changed more is sent at once. What is left stays what the next picture is told from.
TEST(TerminalScreen, ASmallChangeWaitsAFewPicturesAtMost) {
    desktop::ScreenWriter writer(ColourDepth::trueColour);
    writer.setTolerance(30);
    TerminalModel model(4, 1);
    CellPicture picture;
    picture.resize(4, 1);
    for (TerminalCell& cell : picture.cells) cell = {U'\u2580', 0x808080, 0x202020};
    std::string out;
    writer.draw(picture, out);
    model.play(out);
    // Cell 0 brightens by 3 of 765 each picture; cell 3 jumps.
    int sentAt = -1;
    for (int step = 1; step <= 6; ++step) {
        picture.cells[0].foreground = (0x80 + std::uint32_t(step)) * 0x010101;
        picture.cells[3].foreground = step == 2 ? 0xFFFFFF : picture.cells[3].foreground;
        out.clear();
        writer.draw(picture, out);
        model.play(out);
        if (step == 2) {
            EXPECT_EQ(model.at(3, 0).foreground, 0xFFFFFFu) << "a large change waits";
        }
        if (sentAt < 0 && model.at(0, 0).foreground == picture.cells[0].foreground) sentAt = step;
    }
    EXPECT_GE(sentAt, 2) << "a small change was sent at once";
    EXPECT_LE(sentAt, 4) << "a small change waited more than three pictures";
    // Without a tolerance every change goes at once.
    writer.setTolerance(0);
    picture.cells[0].foreground = 0x818181;
    out.clear();
    writer.draw(picture, out);
    model.play(out);
    EXPECT_EQ(model.at(0, 0).foreground, 0x818181u);
}

// Within a budget of bytes, the cells that differ most go first, the rest with the next
// draws, none of them waiting for ever though cells that differ more keep coming (a cell
// left waiting gains on them), and every draw within the budget. After a clear the black
// cells are not sent at all.
TEST(TerminalScreen, ABudgetSendsTheMostDifferentCellsFirst) {
    for (ColourDepth depth : {ColourDepth::trueColour, ColourDepth::indexed256}) {
        std::uint32_t black = depth == ColourDepth::trueColour ? 0 : 16;
        auto grey = [&](int level) {
            return depth == ColourDepth::trueColour ? std::uint32_t(level) * 0x010101u : std::uint32_t(232 + level / 11);
        };
        TerminalModel model(40, 10);
        CellPicture picture;
        picture.resize(40, 10);
        for (TerminalCell& cell : picture.cells) cell = {U' ', black, black};
        picture.cells[5] = {U'\u2580', grey(200), black};
        desktop::ScreenWriter writer(depth);
        std::string out;
        writer.draw(picture, out, 4000);
        model.play(out);
        expectShows(model, picture, depth, "on black");
        EXPECT_LT(out.size(), 100u) << "black cells sent after the clear";
        // Every other cell a little lighter, the others much lighter or darker, back and
        // forth at every draw, each unlike the one before: each draw sends only some of
        // the cells.
        constexpr std::size_t budget = 300;
        bool littleSent = false;
        for (int draw = 0; draw < 24; ++draw) {
            for (std::size_t i = 0; i < picture.cells.size(); ++i)
                picture.cells[i] = {U' ', black, i % 2 ? grey(40) : grey((draw + i / 2) % 2 ? 250 : 20)};
            out.clear();
            writer.draw(picture, out, budget);
            model.play(out);
            EXPECT_LE(out.size(), budget) << "draw " << draw;
            // The cells that differ most first.
            if (draw == 0) {
                int large = 0, small = 0;
                for (std::size_t i = 0; i < picture.cells.size(); ++i)
                    if (model.cells[i].background == picture.cells[i].background) ++(i % 2 ? small : large);
                EXPECT_GT(large, 0);
                EXPECT_GT(writer.owed(), 0) << "all of it within the budget";
                EXPECT_EQ(small, 0) << "a small change before the large ones";
            }
            for (std::size_t i = 0; i < picture.cells.size(); ++i)
                if (i % 2 && model.cells[i].background == grey(40)) littleSent = true;
        }
        EXPECT_TRUE(littleSent) << "the cells that differ less wait for ever";
        // Then the picture stays: within a few draws the terminal shows all of it, and
        // nothing more is owed.
        for (int draw = 0; draw < 20 && writer.owed() > 0; ++draw) {
            out.clear();
            writer.draw(picture, out, budget);
            model.play(out);
            EXPECT_LE(out.size(), budget);
        }
        EXPECT_EQ(writer.owed(), 0);
        expectShows(model, picture, depth, "after the budget's draws");
    }
}

}  // namespace
