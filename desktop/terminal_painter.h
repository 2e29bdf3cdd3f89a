// terminal_painter.h: what a terminal is sent to show one scanned-out picture after
// another: the text screen as text, centred, where the terminal has room for 80x25,
// and everything else fitted at 4:3: by Chafa, as block symbols whose changed cells
// only are sent or as a sixel image drawn whole, or as a compressed kitty image drawn
// whole (desktop/terminal_kitty.h) that kitty scales over the cells itself.
//
// However large the terminal, the picture is drawn no larger than it gains detail
// (desktop/terminal_painter.cpp), centred: what it costs to draw stays bounded.
//
// Nothing is written here: the bytes go into a string, for the terminal backend
// (desktop/terminal.cpp) to write, or for the benchmark to count.
#pragma once

#include <string>

#include "desktop/terminal_kitty.h"
#include "desktop/terminal_picture.h"
#include "desktop/terminal_query.h"
#include "desktop/terminal_screen.h"
#include "pc/emulator.h"
#include "pc/render.h"

namespace desktop {

// The terminal's size in cells, and a cell's size in pixels (as the terminal reports
// it, else the usual 1:2).
struct TerminalSize {
    int columns = 80;
    int rows = 24;
    int cellWidth = 10;
    int cellHeight = 20;
};

// The largest picture in cells: one cell per pixel of the show's 320x200 at 4:3 (a
// cell of block symbols shows at least one pixel). A larger terminal shows it centred.
constexpr int largestPictureColumns = 320;
constexpr int largestPictureRows = 240;

// Kitty keeps its images apart from the text: this deletes all of them.
constexpr char deleteKittyImages[] = "\x1b_Ga=d,d=A,q=2\x1b\\";

// How many bytes a picture may take on a link, from the time each picture's answer
// took: as many as the link carries in pictureBudgetMs. A picture's lag is then at most
// about twice that (its own way, and the way of the one before it) and the round trip.
class LinkSpeed {
public:
    static constexpr double pictureBudgetMs = 70;
    // The budget before the link's speed is known: a tenth of a second at 100 KB/s. A
    // fast link raises it to its own within a few pictures.
    static constexpr std::size_t firstBudget = 10000;
    // An answer sooner than this after its picture's round trip says only that the link
    // is at least that fast: its speed is taken as if it had come then.
    static constexpr long long fastestWayMs = 10;
    // Two pictures in a row of this many bytes or more answered at once double the
    // budget, whatever their share of it (a link of 100 KB/s takes 40 ms for one: only
    // the burst after a pause carries one at once).
    static constexpr std::size_t fastBytes = 4096;

    // Takes in a picture's bytes and the time its answer took. The time is the link's
    // round trip (the least any answer took) and the bytes' own way. A slower picture is
    // believed at once, if it was large enough to tell (the next pictures must not wait
    // for their link); a faster one raises the estimate only if it filled half its
    // budget or more, by a quarter at most, because it may have gone into the link's
    // buffers (the burst a link allows after a pause), which says nothing of what it
    // carries from then on. Only two in a row too fast to time double it (of fastBytes
    // or more, whatever their share of the budget).
    void measure(std::size_t bytes, long long tookMs);
    std::size_t budget() const { return std::size_t(bytesPerMs_ * pictureBudgetMs); }
    // Whether the link carried the last picture, of fastBytes or more, at once: the next
    // may be finer, whatever the estimate says (a fast link is found faster only by
    // pictures large enough to show it, which a coarse level does not make).
    bool roomy() const { return roomy_; }

private:
    double bytesPerMs_ = double(firstBudget) / pictureBudgetMs;
    long long roundTripMs_ = 1LL << 40;
    bool lastFast_ = false;  // the last picture of fastBytes or more was answered at once
    bool roomy_ = false;
};

class TerminalPainter {
public:
    // `terminal` describes the terminal for the images (sixels, kitty); it may be
    // null for symbols.
    explicit TerminalPainter(const TerminalDrawing& drawing, ChafaTermInfo* terminal = nullptr);

    // The terminal now has this size, and its contents are unknown: the next picture
    // is drawn whole.
    void resize(const TerminalSize& size);
    // Appends the bytes that change what the terminal shows into `picture`, as one
    // synchronised update; nothing when nothing would change. Throws KittyImageError
    // when a kitty image cannot be made (nothing is appended then).
    //
    // With a `budget` of bytes (0: none), symbols and text that would take more are drawn
    // again at the next coarser quality until they fit (or are at the coarsest), and a
    // run of pictures well within it makes the next ones finer again.
    // At the coarsest, a picture still beyond the budget sends the cells that differ most
    // first, as many as the budget holds, and leaves the rest for the next pictures.
    // `roomy`: the link carried the last picture at once (LinkSpeed::roomy): the next
    // ones are finer sooner.
    void paint(const pc::ScanOut& picture, std::string& out, std::size_t budget = 0, bool roomy = false);
    // Whether the terminal shows the last picture painted with less than its detail:
    // coarser than the finest, or with cells left for later.
    bool owesDetail() const;
    // For a link with nothing else to carry: the last picture painted (given again) one
    // level finer, within the budget (the cells that differ most first). After a few
    // calls a still picture is shown as a fast link shows it; the next new picture
    // starts at the level of the pictures before the refinement.
    void refine(const pc::ScanOut& picture, std::string& out, std::size_t budget = 0);
    // Where the picture is drawn in cells (graphics only; the text screen is 80x25,
    // centred).
    CellBox pictureBox() const;
    // How much of the symbols' detail is sent, for a link that cannot carry it all in
    // time: 0, everything; each level after it fewer bytes (256 colours instead of 24-bit,
    // then a cell that changed by less than a step left as it is, the steps growing;
    // then each cell one colour, its symbol's mean, blank; then blocks of 2x2 cells in
    // one colour, then of 4x2).
    static constexpr int coarsestQuality = 7;
    // The least budget a picture is given, however slow the link: a few rows of cells.
    static constexpr std::size_t smallestBudget = 1024;
    // Pictures in a row within a quarter of the budget that make the next one finer.
    static constexpr int finerAfter = 8;
    void setQuality(int level);
    int quality() const { return quality_; }

private:
    void paintOnce(const pc::ScanOut& picture, std::string& out, std::size_t budget);
    // A picture of `size` bytes went within its budget: a few small ones make the next finer.
    void settle(std::size_t size, std::size_t budget, bool roomy);
    void paintSymbols(const pc::ScanOut& picture, std::string& out, std::size_t budget);
    void paintImage(std::string& out);
    void leaveImage(std::string& out);

    TerminalDrawing drawing_;
    ColourDepth depth_;  // the symbols' colours now (drawing_.depth, or fewer on a slow link)
    TerminalSize size_;
    ScreenWriter writer_;
    PictureConverter converter_;
    KittyImageWriter kittyWriter_;
    std::string kittyImage_;  // the kitty image being made
    pc::RgbImage shrunk_;     // the picture shrunk to a box smaller than it
    CellPicture cells_;
    // The picture being painted as cells at convertedDepth_, before the quality's changes.
    CellPicture converted_cells_;
    pc::RgbImage convertedImage_;  // the pixels converted_cells_ shows
    bool converted_ = false;  // converted_cells_ holds the last picture painted
    bool convertedText_ = false;
    ColourDepth convertedDepth_ = ColourDepth::trueColour;
    pc::RgbImage image_;
    bool imageRendered_ = false;  // image_ holds the picture being painted (symbols)
    pc::RgbImage shownImage_;  // the image last sent
    CellBox imageBox_{-1, -1, 0, 0};
    int kittyId_ = 0;  // the kitty image shown: 1 or 2, the next one takes the other
    int quality_ = 0;
    int withinBudget_ = 0;  // pictures in a row that took a quarter of the budget or less
    bool refined_ = false;  // the last picture painted was refined since
    int motionQuality_ = 0;  // the level before the refinement
};

}  // namespace desktop
