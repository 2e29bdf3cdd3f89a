// terminal_screen.h: the picture in a terminal as character cells, and what is sent to
// the terminal to change what it shows into the next picture: only the cells that
// changed, with as few cursor moves and colour changes as it takes.
//
// No terminal is touched here: the escape sequences go into a string that the
// terminal backend (desktop/terminal.cpp) writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/emulator.h"

namespace desktop {

// How colours are sent: 24-bit (0xRRGGBB), an index of the 256-colour palette, or not
// at all (NO_COLOR: the terminal's own two colours, the picture in shapes only).
enum class ColourDepth { indexed256, trueColour, monochrome };

// One character cell: the character and its two colours, each 0xRRGGBB in true
// colour or 0..255 in the 256-colour palette.
struct TerminalCell {
    char32_t glyph = U' ';
    std::uint32_t foreground = 0;
    std::uint32_t background = 0;
};

// Whether two cells look the same: a blank shows its background only, a full block
// its foreground only.
bool sameLook(const TerminalCell& a, const TerminalCell& b);

// A picture of width x height cells whose top left corner is at column `left`, row
// `top` of the terminal (from 0); the cursor is shown at (cursorColumn, cursorRow) of
// the picture when `cursorShown`, and hidden otherwise.
struct CellPicture {
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
    std::vector<TerminalCell> cells;  // row-major
    bool cursorShown = false;
    int cursorColumn = 0;
    int cursorRow = 0;

    void resize(int newWidth, int newHeight) {
        width = newWidth;
        height = newHeight;
        cells.assign(std::size_t(width) * height, TerminalCell{});
    }
};

// The nearest colour of the 256-colour palette's 6x6x6 cube and grey ramp (16..255;
// the first 16 differ from one terminal to the next).
std::uint8_t nearestPaletteColour(std::uint32_t rgb);
// The colour (0xRRGGBB) of the 256-colour palette's entry 16..255 (the cube, the greys).
std::uint32_t paletteColour(std::uint8_t index);

// The 80x25 text screen of a text-mode picture as cells: each character from code
// page 437, its colours through the DAC, the cursor where DOS writes next. Centred in
// a terminal of `columns` x `rows` (at least 80x25).
void textScreenCells(const pc::ScanOut& picture, ColourDepth depth, int columns, int rows, CellPicture& out);

// The cells a picture of a given shape takes in a terminal of `columns` x `rows`
// whose cells are `cellWidth` x `cellHeight` pixels: the largest box of that aspect
// (width : height in pixels) that fits, centred, at least 1x1.
struct CellBox {
    int left = 0;
    int top = 0;
    int width = 1;
    int height = 1;
};
CellBox fitCells(int columns, int rows, int cellWidth, int cellHeight, int aspectWidth, int aspectHeight);

// The character ASCII shows for a glyph (a locale that is not UTF-8): itself where it
// is ASCII, else the nearest shape: '-', '|' and '+' for the box drawing, '#' for the
// blocks, '.', ':' for the shades, '?' for the rest.
char asciiGlyph(char32_t glyph);

// Keeps what the terminal shows and turns each new picture into the bytes that draw it.
class ScreenWriter {
public:
    // `ascii`: every glyph sent as asciiGlyph gives it.
    explicit ScreenWriter(ColourDepth depth, bool ascii = false) : depth_(depth), ascii_(ascii) {}
    // A terminal that erases to its own background, not the colour set (GNU screen
    // without bce): a clear paints every cell of its `columns` x `rows` black itself.
    void paintClears(int columns, int rows) {
        paintColumns_ = columns;
        paintRows_ = rows;
    }

    // Appends to `out` what changes the terminal from the last picture drawn to `next`:
    // everything (the screen cleared to black first, and then every cell that is not
    // black) when nothing was drawn yet, after forget(), or when the picture's place or
    // size changed; otherwise only the cells that look different.
    //
    // With a `budget` of bytes (0: none), a picture that would take more sends the cells
    // that differ most from what the terminal shows first (and, among as different, those
    // left waiting longest), as many as the budget holds; the others are left as the
    // terminal shows them for the next draw, which tells them from there (see owed()).
    void draw(const CellPicture& next, std::string& out, std::size_t budget = 0);
    // The cells the terminal shows otherwise than the last picture drawn: left by the
    // tolerance, or beyond the last draw's budget.
    int owed() const { return owed_; }
    // The terminal's contents are no longer known (resized, or drawn by other means):
    // the next draw paints everything.
    void forget() { known_ = false; }
    // Appends the sequences that clear the terminal to black, and forgets.
    void clear(std::string& out);
    // Appends what hides the cursor, unless it is hidden already.
    void hideCursor(std::string& out);
    // The colours sent from now on (what the terminal shows is kept, in the new
    // depth's terms, so that only what changed is sent still).
    void changeDepth(ColourDepth depth);
    // A cell whose look changed by no more than `tolerance` (the sum of its colours'
    // differences in red, green and blue, 0..765) is left as the terminal shows it: on
    // a slow link, fewer bytes for pictures that change gradually; but not for more than
    // a few pictures in a row (a slow fade still fades). 0: every change.
    void setTolerance(int tolerance) { tolerance_ = tolerance; }

private:
    // What the cursor and the colours were as the last bytes left them (for a draw
    // made again within its budget).
    struct State {
        int cursorColumn, cursorRow;
        bool coloursKnown;
        std::uint32_t foreground, background;
    };
    State state() const { return {cursorColumn_, cursorRow_, coloursKnown_, foreground_, background_}; }
    void restore(const State& state);
    // Appends the cells of `next` marked in sent_, in rows.
    void emit(const CellPicture& next, std::string& out);
    void moveTo(int column, int row, std::string& out);
    void setColours(const TerminalCell& cell, std::string& out);
    void appendColour(bool foreground, std::uint32_t colour, std::string& out);

    bool nearLook(const TerminalCell& a, const TerminalCell& b) const;
    // How different two cells look: their colours on the whole, 0..765, and 128 more
    // for a change of shape.
    std::uint32_t difference(const TerminalCell& a, const TerminalCell& b) const;
    std::uint32_t rgb(std::uint32_t colour) const;

    ColourDepth depth_;
    bool ascii_;
    int tolerance_ = 0;
    std::vector<std::uint8_t> staleFor_;  // pictures each cell was left as it was
    std::vector<bool> sent_;              // the cells the last draw sent
    std::vector<bool> wanted_;            // the cells the last draw would have sent
    std::vector<std::uint32_t> priority_; // how much each of those differs
    std::vector<std::uint32_t> order_;    // those, the most different first
    int owed_ = 0;
    int paintColumns_ = 0, paintRows_ = 0;  // 0: the terminal erases in the colour set
    bool known_ = false;
    CellPicture shown_;
    // The terminal's state as the last bytes left it.
    int cursorColumn_ = -1, cursorRow_ = -1;  // -1: unknown
    bool coloursKnown_ = false;
    std::uint32_t foreground_ = 0, background_ = 0;
    int cursorVisible_ = -1;  // -1: unknown
};

}  // namespace desktop
