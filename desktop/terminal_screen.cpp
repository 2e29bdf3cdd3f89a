// terminal_screen.cpp: character cells, and the bytes that change a terminal's cells.
#include "desktop/terminal_screen.h"

#include <algorithm>
#include <cstdlib>

#include "pc/console.h"
#include "pc/render.h"

namespace desktop {
namespace {

// Pictures become grids of cells here, and draw() compares each new grid with shown_, the record
// of what the terminal displays. It marks in sent_ the cells worth sending, emit() walks those
// marks in screen order, and moveTo() and setColours() leave out whatever the recorded cursor and
// colours already provide. The saving is only right while those records match the terminal:
// clear() resets them, and draw() then builds a new baseline. Cell colours are 24-bit values or
// palette indices according to the writer's depth, so pictures must be made for the same depth.
constexpr char32_t fullBlock = U'\u2588';

// Digits come out lowest first and are then appended in reverse. The do loop runs once even for 0,
// which gives "0", and 12 places are enough for the ten digits of a 32-bit value.
void appendNumber(std::string& out, unsigned value) {
    char digits[12];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    while (n) out += digits[--n];
}

// The cube's six levels and the index of the level nearest to a component.
constexpr int cubeLevels[6] = {0, 95, 135, 175, 215, 255};

// The thresholds are the midpoints between levels, a tie going to the upper one: 47 gives level 0,
// 48 gives level 1 (95), and 155, halfway between 135 and 175, gives (155 - 35) / 40 = 3. The
// first step is 95 wide and the others 40, so the two lowest limits are written out.
int nearestCubeLevel(int component) {
    if (component < 48) return 0;
    if (component < 115) return 1;
    return std::min(5, (component - 35) / 40);
}

// The squared distance is enough, as it is only compared with another one; no root is needed.
int distance(int r, int g, int b, int r2, int g2, int b2) {
    return (r - r2) * (r - r2) + (g - g2) * (g - g2) + (b - b2) * (b - b2);
}

}  // namespace

// Colours that cannot be seen are ignored, so a blank whose foreground alone changed costs no
// bytes. Cells with different glyphs count as different even where they would look alike, such as
// a blank and a full block of one colour.
bool sameLook(const TerminalCell& a, const TerminalCell& b) {
    if (a.glyph != b.glyph) return false;
    if (a.glyph == U' ') return a.background == b.background;
    if (a.glyph == fullBlock) return a.foreground == b.foreground;
    return a.foreground == b.foreground && a.background == b.background;
}

// The best cube entry competes with the best grey, and the cube wins a tie. For 0x808080 the cube
// offers 135 three times, a distance of 3 * 49 = 147, while the grey step (128 - 3) / 10 = 12 is
// exactly 128, so the result is 232 + 12 = 244. Black stays at the cube's entry 16, the index that
// clear() and draw() use for black.
std::uint8_t nearestPaletteColour(std::uint32_t rgb) {
    int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    int cr = nearestCubeLevel(r), cg = nearestCubeLevel(g), cb = nearestCubeLevel(b);
    int cube = 16 + 36 * cr + 6 * cg + cb;
    int cubeDistance = distance(r, g, b, cubeLevels[cr], cubeLevels[cg], cubeLevels[cb]);
    // The grey ramp: 232..255 are 8, 18, ..., 238.
    int average = (r + g + b) / 3;
    // The ramp has no entry for the extremes: an average of 255 would give step 25 and is held at
    // 23, the grey 238.
    int step = std::clamp((average - 3) / 10, 0, 23);
    int grey = 8 + 10 * step;
    int greyDistance = distance(r, g, b, grey, grey, grey);
    return std::uint8_t(greyDistance < cubeDistance ? 232 + step : cube);
}

// Undoes the index arithmetic of nearestPaletteColour: 208 is 192 into the cube, so its levels are
// 5, 2 and 0, and the colour is 0xFF8700. An index below 16 gives black, since those entries have
// no fixed colour.
std::uint32_t paletteColour(std::uint8_t index) {
    if (index >= 232) return std::uint32_t(8 + 10 * (index - 232)) * 0x010101u;
    int cube = std::max(0, index - 16);
    return std::uint32_t(cubeLevels[cube / 36]) << 16 | std::uint32_t(cubeLevels[cube / 6 % 6]) << 8 |
           std::uint32_t(cubeLevels[cube % 6]);
}

void textScreenCells(const pc::ScanOut& picture, ColourDepth depth, int columns, int rows, CellPicture& out) {
    out.resize(pc::textColumns, pc::textRows);
    // A terminal smaller than the text screen gets an offset of 0, not a negative one; 100 columns
    // leave 10 on the left.
    out.left = std::max(0, (columns - pc::textColumns) / 2);
    out.top = std::max(0, (rows - pc::textRows) / 2);
    // The sixteen colours are converted once per picture, so the palette search is not repeated
    // for each of the cells.
    std::uint32_t colours[16];
    for (int i = 0; i < 16; ++i) {
        std::uint32_t rgb = pc::dacColour(picture, pc::textColourToDac(i)) & 0xFFFFFF;
        colours[i] = depth == ColourDepth::trueColour ? rgb : nearestPaletteColour(rgb);
    }
    for (int i = 0; i < pc::textColumns * pc::textRows; ++i) {
        // The low byte is the character and the high byte the attribute. An attribute of 0x1F
        // gives foreground 15 on background 1; the background takes three bits, and the top bit is
        // not drawn.
        std::uint16_t cell = picture.text[i];
        std::uint8_t attribute = cell >> 8;
        out.cells[i] = {pc::cp437Glyph(std::uint8_t(cell & 0xFF)), colours[attribute & 15],
                        colours[(attribute >> 4) & 7]};
    }
    out.cursorShown = true;
    out.cursorColumn = picture.cursorColumn;
    out.cursorRow = picture.cursorRow;
}

// The cell and aspect sizes must be positive, as they form the divisors. With 80x24 cells of 8x16
// pixels and a 4:3 picture, wide is 80 * 8 * 3 = 1920 and tall is 24 * 16 * 4 = 1536, so the
// height decides: 24 rows and (1536 + 12) / 24 = 64 columns, placed 8 from the left. The products
// are made in long long so that large sizes do not overflow an int.
CellBox fitCells(int columns, int rows, int cellWidth, int cellHeight, int aspectWidth, int aspectHeight) {
    CellBox box;
    if (columns < 1 || rows < 1) return box;
    // In pixels the terminal is columns * cellWidth wide and rows * cellHeight tall.
    long long wide = 1LL * columns * cellWidth * aspectHeight;
    long long tall = 1LL * rows * cellHeight * aspectWidth;
    if (wide <= tall) {  // the width decides
        box.width = columns;
        box.height = int((1LL * columns * cellWidth * aspectHeight + 1LL * cellHeight * aspectWidth / 2) /
                         (1LL * cellHeight * aspectWidth));
    } else {
        box.height = rows;
        box.width = int((1LL * rows * cellHeight * aspectWidth + 1LL * cellWidth * aspectHeight / 2) /
                        (1LL * cellWidth * aspectHeight));
    }
    // A very flat or narrow picture can round to 0 cells: one column of 8x16 cells at 4:1 gives (8
    // + 32) / 64 = 0, which is raised to 1.
    box.width = std::clamp(box.width, 1, columns);
    box.height = std::clamp(box.height, 1, rows);
    box.left = (columns - box.width) / 2;
    box.top = (rows - box.height) / 2;
    return box;
}

// Going right in the same row takes the short relative move: from column 4 to 7 is ESC [ 3 C, and
// to 5 just ESC [ C, as 1 is the default count. Everything else, an unknown position included, is
// addressed absolutely, and there the terminal counts from 1.
void ScreenWriter::moveTo(int column, int row, std::string& out) {
    if (row == cursorRow_ && column == cursorColumn_) return;
    if (row == cursorRow_ && column > cursorColumn_ && cursorColumn_ >= 0) {
        out += "\x1b[";
        if (column - cursorColumn_ > 1) appendNumber(out, unsigned(column - cursorColumn_));
        out += 'C';
    } else {
        out += "\x1b[";
        appendNumber(out, unsigned(row + 1));
        out += ';';
        appendNumber(out, unsigned(column + 1));
        out += 'H';
    }
    cursorColumn_ = column;
    cursorRow_ = row;
}

char asciiGlyph(char32_t glyph) {
    if (glyph >= 0x20 && glyph < 0x7F) return char(glyph);
    if (glyph >= 0x2500 && glyph <= 0x257F) {
        for (char32_t horizontal : {0x2500, 0x2501, 0x2504, 0x2505, 0x2508, 0x2509, 0x254C, 0x254D, 0x2550})
            if (glyph == horizontal) return '-';
        for (char32_t vertical : {0x2502, 0x2503, 0x2506, 0x2507, 0x250A, 0x250B, 0x254E, 0x254F, 0x2551})
            if (glyph == vertical) return '|';
        return '+';
    }
    // The light and medium shades must be tested before the range of blocks below, which contains
    // them; the dark shade 0x2593 is left to that range and becomes '#'.
    if (glyph == 0x2591) return '.';
    if (glyph == 0x2592) return ':';
    if (glyph >= 0x2580 && glyph <= 0x259F) return '#';
    if (glyph == 0xB7 || glyph == 0x2219) return '.';
    if (glyph == 0x2022 || glyph == 0x25D8 || glyph == 0x25CB || glyph == 0x25D9) return 'o';
    if (glyph == 0) return ' ';
    return '?';
}

// Writes only the parameters, such as 38;5;244 or 48;2;0;0;0. setColours() supplies the ESC [
// before and the m after, so that both colours can share one sequence.
void ScreenWriter::appendColour(bool foreground, std::uint32_t colour, std::string& out) {
    out += foreground ? "38;" : "48;";
    if (depth_ == ColourDepth::trueColour) {
        out += "2;";
        appendNumber(out, (colour >> 16) & 0xFF);
        out += ';';
        appendNumber(out, (colour >> 8) & 0xFF);
        out += ';';
        appendNumber(out, colour & 0xFF);
    } else {
        out += "5;";
        appendNumber(out, colour & 0xFF);
    }
}

void ScreenWriter::setColours(const TerminalCell& cell, std::string& out) {
    if (depth_ == ColourDepth::monochrome) return;  // the terminal's own colours
    bool needForeground = cell.glyph != U' ';
    bool needBackground = cell.glyph != fullBlock;
    bool changeForeground = needForeground && (!coloursKnown_ || foreground_ != cell.foreground);
    bool changeBackground = needBackground && (!coloursKnown_ || background_ != cell.background);
    // One flag covers both colours, so both are sent while it is false, even the one this glyph
    // does not show. Otherwise the flag set below would vouch for a colour the terminal never
    // received.
    if (!coloursKnown_) changeForeground = changeBackground = true;
    if (!changeForeground && !changeBackground) return;
    out += "\x1b[";
    if (changeForeground) appendColour(true, cell.foreground, out);
    if (changeForeground && changeBackground) out += ';';
    if (changeBackground) appendColour(false, cell.background, out);
    out += 'm';
    if (changeForeground) foreground_ = cell.foreground;
    if (changeBackground) background_ = cell.background;
    coloursKnown_ = true;
}

void ScreenWriter::clear(std::string& out) {
    // Erasing fills with the current background: black, whatever the depth.
    out += depth_ == ColourDepth::trueColour   ? "\x1b[0;48;2;0;0;0m\x1b[2J"
           : depth_ == ColourDepth::monochrome ? "\x1b[0m\x1b[2J"
                                               : "\x1b[0;48;5;16m\x1b[2J";
    // Each row is addressed on its own, so the painting does not depend on the cursor wrapping at
    // the last column. Without colours there is no black to paint with, and this is left out.
    if (paintColumns_ > 0 && depth_ != ColourDepth::monochrome) {
        std::string row(std::size_t(paintColumns_), ' ');
        for (int y = 0; y < paintRows_; ++y) {
            out += "\x1b[";
            appendNumber(out, unsigned(y + 1));
            out += "H";
            out += row;
        }
    }
    // The reset and the painting bypass setColours() and moveTo(), so their records no longer
    // hold. Keeping them would make the next cell leave out a colour or a move it needs.
    coloursKnown_ = false;
    cursorColumn_ = cursorRow_ = -1;
    known_ = false;
}

void ScreenWriter::hideCursor(std::string& out) {
    if (cursorVisible_ == 0) return;
    out += "\x1b[?25l";
    cursorVisible_ = 0;
}

// Differences are measured in RGB because neighbouring indices can be far apart: 231 is white and
// 232 almost black.
std::uint32_t ScreenWriter::rgb(std::uint32_t colour) const {
    return depth_ == ColourDepth::indexed256 ? paletteColour(std::uint8_t(colour)) : colour;
}

// The larger of the two colours' changes counts, not their sum, and a new glyph is never near.
// With a tolerance of 24, a blank's background going from 0x101010 to 0x181818 changes by 3 * 8 =
// 24 and is still near.
bool ScreenWriter::nearLook(const TerminalCell& a, const TerminalCell& b) const {
    if (sameLook(a, b)) return true;
    if (tolerance_ <= 0 || a.glyph != b.glyph) return false;
    auto difference = [&](std::uint32_t x, std::uint32_t y) {
        x = rgb(x);
        y = rgb(y);
        return std::abs(int(x >> 16 & 255) - int(y >> 16 & 255)) + std::abs(int(x >> 8 & 255) - int(y >> 8 & 255)) +
               std::abs(int(x & 255) - int(y & 255));
    };
    int change = 0;
    if (a.glyph != U' ') change = std::max(change, difference(a.foreground, b.foreground));
    if (a.glyph != fullBlock) change = std::max(change, difference(a.background, b.background));
    return change <= tolerance_;
}

// The cells shown are only re-expressed, nothing is sent. A 24-bit colour on the screen is
// recorded as its nearest palette entry, so a cell that next asks for that entry counts as
// unchanged and keeps its exact old colour.
void ScreenWriter::changeDepth(ColourDepth depth) {
    if (depth == depth_) return;
    for (TerminalCell& cell : shown_.cells) {
        if (depth == ColourDepth::indexed256 && depth_ == ColourDepth::trueColour) {
            cell.foreground = nearestPaletteColour(cell.foreground);
            cell.background = nearestPaletteColour(cell.background);
        } else if (depth == ColourDepth::trueColour && depth_ == ColourDepth::indexed256) {
            cell.foreground = paletteColour(std::uint8_t(cell.foreground));
            cell.background = paletteColour(std::uint8_t(cell.background));
        } else {
            known_ = false;  // from or to no colours: everything again
        }
    }
    depth_ = depth;
    // The last colours sent are still in the old depth's terms, so they may not be compared with
    // new cells.
    coloursKnown_ = false;
}

// The cursor's visibility is not part of the state, since emit() does not change it.
void ScreenWriter::restore(const State& state) {
    cursorColumn_ = state.cursorColumn;
    cursorRow_ = state.cursorRow;
    coloursKnown_ = state.coloursKnown;
    foreground_ = state.foreground;
    background_ = state.background;
}

// sent_ must already have one mark for each cell of the picture. Working row by row keeps
// neighbours together, so a run of cells in the same colours needs one move and one colour change.
void ScreenWriter::emit(const CellPicture& next, std::string& out) {
    for (int row = 0; row < next.height; ++row) {
        const TerminalCell* cells = &next.cells[std::size_t(row) * next.width];
        for (int column = 0; column < next.width; ++column) {
            std::size_t index = std::size_t(row) * next.width + column;
            const TerminalCell& cell = cells[column];
            // A wide character's second cell holds nothing of its own.
            if (!sent_[index] || cell.glyph == 0) continue;
            moveTo(next.left + column, next.top + row, out);
            setColours(cell, out);
            if (ascii_)
                out += asciiGlyph(cell.glyph);
            else
                pc::appendUtf8(out, cell.glyph);
            // At the terminal's last column the cursor stays put (automatic margins off):
            // after a picture's last column its place is not counted on.
            if (column + 1 < next.width)
                ++cursorColumn_;
            else
                cursorColumn_ = cursorRow_ = -1;
        }
    }
}

// The result orders the cells when a budget is short. A black blank becoming a white full block
// scores the most, 128 + 3 * 255 = 893.
std::uint32_t ScreenWriter::difference(const TerminalCell& a, const TerminalCell& b) const {
    // Each cell's colour on the whole (a blank its background, a full block its
    // foreground, else the two's mean), and a little for a change of shape.
    auto shade = [&](const TerminalCell& cell, int component) {
        int f = int(rgb(cell.foreground) >> component & 255), g = int(rgb(cell.background) >> component & 255);
        return cell.glyph == U' ' ? g : cell.glyph == fullBlock ? f : (f + g) / 2;
    };
    std::uint32_t change = a.glyph == b.glyph ? 0 : 128;
    for (int component : {16, 8, 0}) change += std::uint32_t(std::abs(shade(a, component) - shade(b, component)));
    return change;
}

void ScreenWriter::draw(const CellPicture& next, std::string& out, std::size_t budget) {
    bool everything = !known_ || next.left != shown_.left || next.top != shown_.top ||
                      next.width != shown_.width || next.height != shown_.height;
    std::size_t count = next.cells.size();
    if (everything) {
        if (cursorVisible_ != 0) {
            out += "\x1b[?25l";  // no cursor flying about while the cells are drawn
            cursorVisible_ = 0;
        }
        clear(out);
        staleFor_.assign(count, 0);
        if (depth_ != ColourDepth::monochrome) {
            // The clear left every cell black: only the others are sent.
            std::uint32_t black = depth_ == ColourDepth::trueColour ? 0 : 16;
            shown_.width = next.width;
            shown_.height = next.height;
            shown_.left = next.left;
            shown_.top = next.top;
            // With this baseline the comparison below drops the black blanks by itself, so a full
            // repaint takes the same path as an ordinary change and can be cut to the budget too.
            shown_.cells.assign(count, TerminalCell{U' ', black, black});
            known_ = true;
        }
    }
    // Without colours the clear's cells are not known: every cell is sent.
    bool changes = known_;
    // When the clear's cells are not known, changes is false: the comparison is skipped, every
    // mark stays true and the budget does not apply.
    staleFor_.resize(count, 0);
    sent_.assign(count, true);
    wanted_.assign(count, false);
    // Whether a cell is sent: it looks different, or near and left so for long enough.
    constexpr std::uint8_t longestStale = 3;
    owed_ = 0;
    order_.clear();
    priority_.resize(count);
    for (std::size_t i = 0; changes && i < count; ++i) {
        const TerminalCell& cell = next.cells[i];
        const TerminalCell& shown = shown_.cells[i];
        sent_[i] = false;
        if (sameLook(cell, shown)) {
            staleFor_[i] = 0;
            continue;
        }
        // A near cell is left for three pictures in a row, its count going from 0 to 3, and is
        // sent with the fourth if it still differs. The comparison is with what the terminal
        // shows, so small steps add up and cannot drift unseen.
        if (nearLook(cell, shown) && staleFor_[i] < longestStale) {
            ++staleFor_[i];
            ++owed_;
            continue;
        }
        sent_[i] = wanted_[i] = true;
        // Each picture a cell has waited adds 64, so a small change cannot be put off forever by
        // larger ones: a difference of 100 after two waits scores 228 and goes before a fresh one
        // of 200.
        priority_[i] = difference(cell, shown) + 64u * staleFor_[i];
        order_.push_back(std::uint32_t(i));
    }
    // Measured after any clear, so the budget covers the cells only; the bytes of the clear and of
    // the cursor at the end come on top.
    std::size_t start = out.size();
    State before = state();
    emit(next, out);
    if (budget > 0 && changes && out.size() - start > budget && order_.size() > 1) {
        // Too many for the budget: the most different first, as many as it holds (at
        // least one, so that every draw gets on).
        std::stable_sort(order_.begin(), order_.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return priority_[a] > priority_[b]; });
        // Each try cuts the string back and restores the cursor and colours to what they were
        // before the first emit(). Without that, the bytes would assume moves and colours that
        // were cut away.
        auto attempt = [&](std::size_t taken) {
            out.resize(start);
            restore(before);
            std::fill(sent_.begin(), sent_.end(), false);
            for (std::size_t k = 0; k < taken; ++k) sent_[order_[k]] = true;
            emit(next, out);
            return out.size() - start;
        };
        // Halves the range between a count taken as fitting and one that is too large. With 10
        // cells, if 5 fit, 7 do not and 6 do, it ends at 6. A larger count can at times take fewer
        // bytes, as a run needs no moves, but fits is still either 1 or a count measured within
        // the budget.
        std::size_t fits = 1, over = order_.size();
        while (over - fits > 1) {
            std::size_t middle = fits + (over - fits) / 2;
            (attempt(middle) <= budget ? fits : over) = middle;
        }
        // The last try may have been one that was too large, so the chosen count is written again;
        // this also leaves sent_ matching the bytes in out.
        attempt(fits);
    }
    for (std::size_t i = 0; changes && i < count; ++i) {
        if (!wanted_[i]) continue;
        if (sent_[i]) {
            staleFor_[i] = 0;
        } else {
            // Held at 255 because the counter is one byte: wrapping to 0 would drop the longest
            // waiting cell to the back. Cells left by the tolerance are not in wanted_ and were
            // counted as owed above.
            staleFor_[i] = std::uint8_t(std::min(255, staleFor_[i] + 1));
            ++owed_;
        }
    }
    // The move comes after the cells because drawing them has carried the cursor away; it adds
    // nothing when the cursor already stands there.
    if (next.cursorShown) {
        moveTo(next.left + next.cursorColumn, next.top + next.cursorRow, out);
        if (cursorVisible_ != 1) out += "\x1b[?25h";
        cursorVisible_ = 1;
    } else if (cursorVisible_ != 0) {
        out += "\x1b[?25l";
        cursorVisible_ = 0;
    }
    // What the terminal shows: the cells sent, and those left as they were.
    if (!changes) {
        shown_ = next;
    } else {
        // Cells that were not sent keep their old record, so the next draw compares them with what
        // the terminal really shows. Copying the whole picture here would lose the changes still
        // owed.
        for (std::size_t i = 0; i < count; ++i)
            if (sent_[i]) shown_.cells[i] = next.cells[i];
        shown_.cursorShown = next.cursorShown;
        shown_.cursorColumn = next.cursorColumn;
        shown_.cursorRow = next.cursorRow;
    }
    known_ = true;
}

}  // namespace desktop
