// test_terminal_painter.cpp: what the painter sends (desktop/terminal_painter.h):
// nothing for a picture that did not change, kitty's new image before the old one goes,
// the cursor hidden over an image, a sixel image within what the terminal shows, a huge
// terminal drawn no larger than gains detail, a picture within a budget of bytes and
// refined to what a fast link shows; and the budget a link's answers give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/terminal_painter.h"
#include "tools/term_screen.h"

namespace {

using desktop::ColourDepth;
using desktop::PixelMode;
pc::ScanOut graphics(std::uint8_t colour) {
    pc::ScanOut picture;
    picture.mode = 0x13;
    for (int i = 0; i < 64000; ++i) picture.vram[i] = std::uint8_t((i % 320 < 160) ? colour : 0);
    picture.dac[3 * colour] = std::uint8_t(20 * colour);  // each colour its own red
    return picture;
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(TerminalPainter, APictureThatDidNotChangeSendsNothing) {
    for (PixelMode mode : {PixelMode::symbols, PixelMode::sixels, PixelMode::kitty}) {
        desktop::TerminalDrawing drawing;
        drawing.mode = mode;
        desktop::TerminalPainter painter(drawing);
        painter.resize({100, 40, 10, 20});
        // Graphics, the text screen, graphics again: each drawn once.
        for (const pc::ScanOut& picture : {graphics(1), pc::ScanOut{}, graphics(1)}) {
            std::string out;
            painter.paint(picture, out);
            EXPECT_FALSE(out.empty()) << "mode " << int(picture.mode) << " in " << int(mode);
            out.clear();
            painter.paint(picture, out);
            EXPECT_EQ(out, "") << "mode " << int(picture.mode) << " in " << int(mode);
        }
        // Another palette that shows the same pixels: nothing either.
        pc::ScanOut same = graphics(1);
        same.dac[3 * 200] = 40;
        std::string out;
        painter.paint(same, out);
        EXPECT_EQ(out, "") << "a palette entry no pixel shows, in " << int(mode);
    }
}

// A picture of many colours, every pixel unlike its neighbours (not inlined: with a
// constant frame the compiler under ThreadSanitizer spent minutes folding the loop).
[[gnu::noinline]] pc::ScanOut busy(int frame) {
    pc::ScanOut picture;
    picture.mode = 0x13;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) picture.vram[y * 320 + x] = std::uint8_t((x * 7 + y * 13 + frame * 5) & 255);
    for (int i = 0; i < 768; ++i) picture.dac[i] = std::uint8_t((i * 11) & 63);
    return picture;
}

// A budget of bytes: a picture that would take more is drawn coarser until it fits (or
// is at the coarsest), and a run of small ones makes the next finer again; without a
// budget nothing changes.
TEST(TerminalPainter, APictureBeyondTheBudgetIsDrawnCoarser) {
    desktop::TerminalDrawing drawing;
    drawing.depth = ColourDepth::trueColour;
    desktop::TerminalPainter free(drawing), limited(drawing);
    free.resize({120, 45, 10, 20});
    limited.resize({120, 45, 10, 20});
    std::string whole, cut;
    free.paint(busy(0), whole);
    limited.paint(busy(0), cut, 20000);
    EXPECT_EQ(free.quality(), 0);
    EXPECT_GT(limited.quality(), 0);
    EXPECT_LT(cut.size(), whole.size());
    EXPECT_TRUE(cut.size() <= 20000 || limited.quality() == desktop::TerminalPainter::coarsestQuality) << cut.size();
    // Small pictures (a black one, then nothing changes) for a second and more: finer again.
    int coarse = limited.quality();
    for (int i = 0; i < 40; ++i) {
        std::string out;
        limited.paint(graphics(0), out, 20000);
    }
    EXPECT_LT(limited.quality(), coarse);
}

// A still picture drawn coarser than the finest on a slow link: refined within the
// budget, picture after picture, until the terminal shows what a link without a budget
// shows (the scripted terminal's screen of tools/term_screen.h tells what it shows).
TEST(TerminalPainter, AStillPictureIsRefinedToWhatAFastLinkShows) {
    for (ColourDepth depth : {ColourDepth::trueColour, ColourDepth::indexed256}) {
        desktop::TerminalDrawing drawing;
        drawing.depth = depth;
        desktop::TerminalPainter free(drawing), limited(drawing);
        free.resize({120, 45, 10, 20});
        limited.resize({120, 45, 10, 20});
        termharness::Screen fast(120, 45), slow(120, 45);
        fast.onAlternate = slow.onAlternate = true;
        constexpr std::size_t budget = 7000;
        std::string out;
        free.paint(busy(0), out);
        fast.take(out.data(), out.size());
        out.clear();
        limited.paint(busy(0), out, budget);
        slow.take(out.data(), out.size());
        EXPECT_EQ(limited.quality(), desktop::TerminalPainter::coarsestQuality);
        EXPECT_LE(out.size(), budget + 64) << "beyond the budget at the coarsest";
        ASSERT_TRUE(limited.owesDetail());
        ASSERT_FALSE(free.owesDetail());
        int refinements = 0;
        for (; limited.owesDetail() && refinements < 200; ++refinements) {
            out.clear();
            limited.refine(busy(0), out, budget);
            EXPECT_LE(out.size(), budget + 64) << "refinement " << refinements << " beyond the budget";
            slow.take(out.data(), out.size());
        }
        EXPECT_FALSE(limited.owesDetail()) << "still owed after " << refinements << " refinements";
        EXPECT_EQ(limited.quality(), 0);
        EXPECT_TRUE(slow.alternate == fast.alternate) << "other symbols than a fast link's";
        EXPECT_TRUE(slow.shade == fast.shade) << "other colours than a fast link's";
        // Refined, the same picture sends nothing more.
        out.clear();
        limited.paint(busy(0), out, budget);
        EXPECT_EQ(out, "");
    }
}

// At the coarsest the picture is blocks of one colour, each the mean of its cells: a
// scene's first picture (here on a cleared screen) whole within the budget, not the
// first rows of it.
TEST(TerminalPainter, TheCoarsestPictureIsWholeBlocks) {
    desktop::TerminalDrawing drawing;
    drawing.depth = ColourDepth::trueColour;
    desktop::TerminalPainter painter(drawing);
    painter.setQuality(desktop::TerminalPainter::coarsestQuality);
    painter.resize({120, 45, 10, 20});
    termharness::Screen screen(120, 45);
    screen.onAlternate = true;
    std::string out;
    painter.paint(graphics(3), out, 20000);
    screen.take(out.data(), out.size());
    EXPECT_LE(out.size(), 20000u);
    // The left half red (60 of 3 * 20), the right black, in blocks of 4x2 cells.
    std::uint32_t red = desktop::paletteColour(desktop::nearestPaletteColour(0xF30000));
    for (int row = 0; row < 45; ++row)
        for (int column = 0; column < 120; ++column) {
            std::uint32_t shade = screen.shade[std::size_t(row) * 120 + column];
            if (column < 60) {
                EXPECT_EQ(shade, red) << column << ", " << row;
            } else {
                EXPECT_EQ(shade, 0u) << column << ", " << row;
            }
            if (column % 4 == 0 && row % 2 == 0 && column < 116 && row < 44) {
                for (int k = 1; k < 8; ++k)
                    EXPECT_EQ(screen.shade[std::size_t(row + k / 4) * 120 + column + k % 4], shade) << "a block split";
            }
        }
}

// The budget a link's answers give: a picture's bytes over the time its answer took,
// less the round trip, as many bytes as the link carries in 70 ms; a burst a link lets
// through after a pause, and small pictures, never make it larger than the link carries.
TEST(LinkSpeed, TheBudgetIsWhatTheLinkCarries) {
    // A link of `rate` bytes a millisecond with a round trip of 2 ms.
    auto took = [](std::size_t bytes, double rate) { return 2 + (long long)(double(bytes) / rate); };
    auto steady = [&](desktop::LinkSpeed& link, double rate, int pictures) {
        for (int i = 0; i < pictures; ++i) link.measure(link.budget(), took(link.budget(), rate));
    };
    // Before any answer, a tenth of a second at 100 KB/s.
    desktop::LinkSpeed link;
    EXPECT_EQ(link.budget(), desktop::LinkSpeed::firstBudget);
    link.measure(50, 2);  // the round trip
    steady(link, 100, 10);
    EXPECT_NEAR(double(link.budget()), 7000, 700) << "100 KB/s";
    // A picture through the burst after a pause (at once), then small ones at once: a
    // quarter more at most.
    link.measure(link.budget(), 2);
    EXPECT_LE(link.budget(), 7000 * 1.25 * 1.1);
    for (int i = 0; i < 20; ++i) link.measure(1500, 2);
    EXPECT_LE(link.budget(), 7000 * 1.25 * 1.1) << "small pictures raised it";
    steady(link, 100, 3);
    EXPECT_NEAR(double(link.budget()), 7000, 700) << "back to 100 KB/s";
    // Slower: believed within a few pictures.
    steady(link, 50, 3);
    EXPECT_NEAR(double(link.budget()), 3500, 350) << "50 KB/s";
    // A fast terminal, every answer at once: as large as a whole picture of 160x60 cells
    // in 24-bit colour within a few pictures.
    desktop::LinkSpeed fast;
    fast.measure(50, 1);
    for (int i = 0; i < 8; ++i) fast.measure(fast.budget(), 1);
    EXPECT_GE(fast.budget(), 300000u);
    // The same with pictures drawn coarse (10 KB, whatever the budget): the budget grows
    // to what such pictures show (10 KB in 10 ms at least), and the pictures carried at
    // once say the next may be finer (and larger, to show more); a small one at once, or
    // one at 50 KB/s, does not.
    desktop::LinkSpeed coarse;
    coarse.measure(50, 1);
    for (int i = 0; i < 8; ++i) coarse.measure(10000, 1);
    EXPECT_GE(coarse.budget(), 70000u);
    EXPECT_TRUE(coarse.roomy());
    coarse.measure(2000, 1);
    EXPECT_FALSE(coarse.roomy()) << "2 KB at once";
    EXPECT_FALSE(link.roomy()) << "at 50 KB/s";
}

TEST(TerminalPainter, KittyPlacesTheNewImageBeforeDeletingTheOld) {
    desktop::TerminalDrawing drawing;
    drawing.mode = PixelMode::kitty;
    drawing.sentWidth = 640;
    drawing.sentHeight = 480;
    desktop::TerminalPainter painter(drawing);
    painter.resize({120, 45, 9, 18});
    std::string first, second, third;
    painter.paint(graphics(1), first);
    painter.paint(graphics(2), second);
    painter.paint(graphics(3), third);
    EXPECT_EQ(count(first, "a=d"), 0u) << "nothing to delete yet";
    EXPECT_LT(first.find("\x1b[?25l"), first.find("a=T")) << "the cursor shows over the image";
    for (const std::string* out : {&first, &second, &third}) {
        EXPECT_EQ(out->find("\x1b[?25h"), std::string::npos) << "the cursor shows over the image";
        EXPECT_EQ(out->find("d=A"), std::string::npos) << "all images deleted";
        EXPECT_EQ(out->find("\x1b[?2026h"), std::string::npos) << "a synchronised update around an image";
    }
    std::size_t placed = second.find("a=T,i=2,");
    std::size_t deleted = second.find("a=d,d=I,i=1,");
    ASSERT_NE(placed, std::string::npos);
    ASSERT_NE(deleted, std::string::npos);
    EXPECT_LT(placed, deleted);
    EXPECT_LT(third.find("a=T,i=1,"), third.find("a=d,d=I,i=2,"));
    // No more pixels than asked for, scaled by the terminal to 4:3 over the cells.
    std::size_t s = first.find(",s="), v = first.find(",v=");
    ASSERT_NE(s, std::string::npos);
    EXPECT_LE(std::stoi(first.substr(s + 3)), 640);
    EXPECT_LE(std::stoi(first.substr(v + 3)), 480);
}

TEST(TerminalPainter, ImagesAndSymbolsStayWithinTheirBounds) {
    struct Case {
        const char* name;
        PixelMode mode;
        desktop::TerminalSize size;
        int largestWidth, largestHeight;
        int maxColumns, maxRows;
    };
    const Case cases[] = {
        // xterm's 1000x1000 in a terminal of 2000x1000 pixels.
        {"sixels in a large xterm", PixelMode::sixels, {200, 50, 10, 20}, 1000, 1000, 100, 50},
        {"symbols in a huge terminal", PixelMode::symbols, {32767, 16383, 10, 20}, 0, 0, 320, 240},
        {"kitty in a huge terminal", PixelMode::kitty, {4000, 2000, 10, 20}, 0, 0, 320, 240},
    };
    for (const Case& c : cases) {
        desktop::TerminalDrawing drawing;
        drawing.mode = c.mode;
        drawing.largestWidth = c.largestWidth;
        drawing.largestHeight = c.largestHeight;
        desktop::TerminalPainter painter(drawing);
        painter.resize(c.size);
        desktop::CellBox box = painter.pictureBox();
        EXPECT_LE(box.width, c.maxColumns) << c.name;
        EXPECT_LE(box.height, c.maxRows) << c.name;
        if (c.largestWidth) {
            EXPECT_LE(box.width * c.size.cellWidth, c.largestWidth) << c.name;
            EXPECT_LE(box.height * c.size.cellHeight, c.largestHeight) << c.name;
        }
        // Centred.
        EXPECT_NEAR(box.left * 2 + box.width, c.size.columns, 1) << c.name;
        if (c.mode == PixelMode::symbols) {
            std::string out;
            painter.paint(graphics(1), out);
            EXPECT_LT(out.size(), 4u << 20) << c.name;
        }
    }
}

}  // namespace
