// term_screen.h: the screen of cells the scripted terminal (term_harness.cpp) keeps of
// what it is sent: the normal and the alternate screen, the cursor, automatic margins,
// the colours as a cell shows them, the titles and the questions asked.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace termharness {

// A screen of cells as the program's output leaves it (only what a terminal needs to
// follow our own output: text, cursor moves, erasing, the private modes).
struct Screen {
    // Cells are stored row by row, so column x of row y sits at y * columns + x in `normal`,
    // `alternate` and `shade` alike.
    int columns, rows;
    std::vector<char32_t> normal, alternate;
    // The alternate screen's colours as a cell shows them on the whole (0xRRGGBB: the
    // background for a blank, the foreground for a full block, else the two's mean).
    std::vector<std::uint32_t> shade;
    // The colours SGRs have set so far, which the next glyph's shade is worked out from; SGR 0
    // goes back to these starting values.
    std::uint32_t foreground = 0xAAAAAA, background = 0;
    int picturesEnded = 0;  // synchronised updates ended
    std::function<void()> onPicture;  // called at each one's end
    bool onAlternate = false, cursor = true, autowrap = true;
    // After a glyph in the last column x equals `columns`, one past the row, until the next glyph
    // or cursor move settles it. An index built from x needs the check at the top of put() first.
    int x = 0, y = 0;
    std::string title;
    // The parser's state.
    enum class State { ground, escape, csi, string, stringEscape } state = State::ground;
    // What has come since the introducer, shared by CSI sequences and strings. A CSI's prefix such
    // as ? or > is kept in it, which is how csi() tells private modes and queries apart.
    std::string sequence;
    char stringKind = 0;
    unsigned utf8 = 0;
    int utf8Left = 0;
    // One letter a query, in the order they came: c for DA1, t for the cell size, v for the
    // version, k for kitty graphics. The reader answers them and empties it.
    std::string questions;  // the queries seen, for the answers
    long long colourSequences = 0;  // SGRs that set a colour (38, 48)
    long long highBytes = 0;        // bytes of text beyond ASCII

    // `alternate` and `shade` are sized from `normal`, which works because members are initialised
    // in the order they are declared: `normal` has to stay ahead of both.
    Screen(int c, int r)
        : columns(c), rows(r), normal(std::size_t(c) * r, U' '), alternate(normal), shade(normal.size(), 0) {}
    // Turns an index of the 256-colour palette into 0xRRGGBB. From 16 the cube counts in base 6:
    // 208 is 192 in the cube, digits 5, 2, 0, so levels 255, 135, 0, or 0xFF8700.
    static std::uint32_t palette(int index) {
        static const int levels[6] = {0, 95, 135, 175, 215, 255};
        // The grey ramp: one level copied into the three channels by the multiplication, from
        // 0x080808 at 232 to 0xEEEEEE at 255.
        if (index >= 232) return std::uint32_t(8 + 10 * (index - 232)) * 0x010101u;
        // Bit 1 is red, 2 green, 4 blue. Bit 8 is not looked at, so 8 to 15 come out as 0 to 7 do.
        if (index < 16) return (index & 1 ? 0xAA0000u : 0) | (index & 2 ? 0xAA00u : 0) | (index & 4 ? 0xAAu : 0);
        int cube = index - 16;
        return std::uint32_t(levels[cube / 36]) << 16 | std::uint32_t(levels[cube / 6 % 6]) << 8 |
               std::uint32_t(levels[cube % 6]);
    }
    // Follows only the reset and the 38/48 colours; other attributes leave both colours as they
    // were. A bare ESC [ m resets too, since params() gives a single 0 for it.
    void sgr(const std::vector<int>& p) {
        for (std::size_t k = 0; k < p.size(); ++k) {
            int v = p[k];
            if (v == 0) {
                foreground = 0xAAAAAA;
                background = 0;
            } else if ((v == 38 || v == 48) && k + 1 < p.size()) {
                std::uint32_t colour = 0;
                if (p[k + 1] == 5 && k + 2 < p.size()) {
                    colour = palette(p[k + 2]);
                    // Steps over the colour's own numbers. Otherwise the 0 in 38;5;0 would be read
                    // as a reset.
                    k += 2;
                } else if (p[k + 1] == 2 && k + 4 < p.size()) {
                    colour = std::uint32_t(p[k + 2] & 255) << 16 | std::uint32_t(p[k + 3] & 255) << 8 |
                             std::uint32_t(p[k + 4] & 255);
                    k += 4;
                }
                (v == 38 ? foreground : background) = colour;
            }
        }
    }
    std::vector<char32_t>& cells() { return onAlternate ? alternate : normal; }
    // Wrapping waits for the glyph that needs it: on 100 columns the glyph at x 99 leaves x at
    // 100, and only the next one moves to a new row. A full last row therefore doesn't scroll by
    // itself. Without automatic margins the last column is overwritten instead.
    void put(char32_t glyph) {
        if (x >= columns) {
            if (!autowrap) x = columns - 1;
            else {
                x = 0;
                newline();
            }
        }
        std::size_t at = std::size_t(y) * columns + x;
        cells()[at] = glyph;
        if (onAlternate) {
            // The mean is taken channel by channel so that no sum carries into its neighbour:
            // 0xAAAAAA on black gives 0x555555.
            std::uint32_t f = foreground, b = background;
            shade[at] = glyph == U' '      ? b
                        : glyph == U'\u2588' ? f
                                            : ((((f >> 16) & 255) + ((b >> 16) & 255)) / 2) << 16 |
                                                  ((((f >> 8) & 255) + ((b >> 8) & 255)) / 2) << 8 |
                                                  (((f & 255) + (b & 255)) / 2);
        }
        ++x;
    }
    // Moves down without touching x, as a bare line feed does; put() sets x to 0 itself when it
    // wraps. On the last row the active screen's rows move up by one and a blank one comes in
    // below.
    void newline() {
        if (y + 1 < rows) {
            ++y;
            return;
        }
        std::vector<char32_t>& c = cells();
        std::copy(c.begin() + columns, c.end(), c.begin());
        std::fill(c.end() - columns, c.end(), U' ');
    }
    // One line for each row, blank rows included, with trailing spaces cut. Anything beyond ASCII
    // becomes a single #, so columns still line up and plain text can be searched for.
    std::string text(const std::vector<char32_t>& c) const {
        std::string out;
        for (int row = 0; row < rows; ++row) {
            std::string line;
            for (int column = 0; column < columns; ++column) {
                char32_t g = c[std::size_t(row) * columns + column];
                line += g < 0x80 ? char(g) : '#';
            }
            while (!line.empty() && line.back() == ' ') line.pop_back();
            out += line + '\n';
        }
        return out;
    }
    // Missing numbers count as 0 and there is at least one value, so callers may read p[0]
    // unchecked. "?1049" gives 1049, the prefix being skipped, and "1;;5" gives 1, 0, 5.
    std::vector<int> params() const {
        std::vector<int> values;
        int value = 0;
        bool any = false;
        for (char c : sequence) {
            if (c >= '0' && c <= '9') {
                value = value * 10 + (c - '0');
                any = true;
            } else if (c == ';') {
                values.push_back(any ? value : 0);
                value = 0;
                any = false;
            }
        }
        values.push_back(any ? value : 0);
        return values;
    }
    void csi(char final) {
        std::vector<int> p = params();
        bool privateMode = !sequence.empty() && sequence[0] == '?';
        if (final == 'H') {
            // Positions are sent counting from 1, with 0 or nothing meaning 1, and are held to the
            // screen: 5;10 gives y 4 and x 9.
            y = std::min(rows - 1, std::max(1, p[0]) - 1);
            x = std::min(columns - 1, std::max(1, p.size() > 1 ? p[1] : 1) - 1);
        } else if (final == 'C') {
            x = std::min(columns - 1, x + std::max(1, p[0]));
        } else if (final == 'J' && p[0] == 2) {
            std::fill(cells().begin(), cells().end(), U' ');
            if (onAlternate) std::fill(shade.begin(), shade.end(), background);
        } else if ((final == 'h' || final == 'l') && privateMode) {
            bool set = final == 'h';
            // One sequence may set or reset several modes at once, as in ?1049;25h.
            for (int mode : p) {
                // Only a real change of screen counts: setting 1049 again while on the alternate
                // screen doesn't wipe it. `normal` keeps its text meanwhile.
                if (mode == 1049 && set != onAlternate) {
                    onAlternate = set;
                    if (set) std::fill(alternate.begin(), alternate.end(), U' ');
                }
                if (mode == 25) cursor = set;
                if (mode == 2026 && !set) {
                    ++picturesEnded;
                    // Called in the middle of take(), before the bytes that follow are parsed, so
                    // the callback sees this picture even when the next one came in the same read.
                    if (onPicture) onPicture();
                }
                if (mode == 7) autowrap = set;
            }
        } else if (final == 'm') {
            if (sequence.find("38;") != std::string::npos || sequence.find("48;") != std::string::npos)
                ++colourSequences;
            sgr(p);
        } else if (final == 'c' && sequence.empty()) {
            questions += 'c';
        } else if (final == 't' && sequence == "16") {
            questions += 't';
        } else if (final == 'q' && sequence == ">0") {
            questions += 'v';
        }
    }
    // The parser's state lives in the members, so a sequence or a UTF-8 character cut between two
    // reads carries on in the next call.
    void take(const char* bytes, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            unsigned char b = static_cast<unsigned char>(bytes[i]);
            switch (state) {
                case State::ground:
                    if (b >= 0x80) ++highBytes;
                    if (utf8Left > 0 && (b & 0xC0) == 0x80) {
                        // Each continuation byte adds six bits: E2 96 88 goes 0x2, 0x96, 0x2588,
                        // and the glyph is put when none is left to come.
                        utf8 = utf8 << 6 | (b & 0x3F);
                        if (--utf8Left == 0) put(utf8);
                        continue;
                    }
                    // A character broken off before its last byte is dropped, and this byte is
                    // taken for itself.
                    utf8Left = 0;
                    if (b == 0x1b) state = State::escape;
                    else if (b == '\n') newline();
                    else if (b == '\r') x = 0;
                    else if (b == '\b') x = std::max(0, x - 1);
                    else if (b >= 0xF0) { utf8 = b & 0x07; utf8Left = 3; }
                    else if (b >= 0xE0) { utf8 = b & 0x0F; utf8Left = 2; }
                    else if (b >= 0xC0) { utf8 = b & 0x1F; utf8Left = 1; }
                    else if (b >= 0x20 && b < 0x7F) put(b);
                    else if (b >= 0x80) put(U'\uFFFD');
                    break;
                case State::escape:
                    sequence.clear();
                    if (b == '[') state = State::csi;
                    else if (b == 'P' || b == '_' || b == ']') {
                        state = State::string;
                        stringKind = char(b);
                    } else if (b == 0x18) state = State::ground;
                    else state = State::ground;
                    break;
                case State::csi:
                    if (b == 0x18) state = State::ground;
                    else if (b == 0x1b) state = State::escape;
                    else if (b >= 0x40 && b <= 0x7E) {
                        csi(char(b));
                        state = State::ground;
                    } else sequence += char(b);
                    break;
                case State::string:
                    // ESC may be the first half of the terminator ESC \, so the next byte decides.
                    if (b == 0x1b) state = State::stringEscape;
                    else if (b == 0x07 && stringKind == ']') endString();
                    else if (b == 0x18) state = State::ground;
                    else if (sequence.size() < 4096) sequence += char(b);
                    break;
                case State::stringEscape:
                    if (b == '\\') endString();
                    else {
                        // Not the terminator: the string ends, a new sequence starts.
                        state = State::escape;
                        // Has the same byte read again as the one after ESC. If it is the first of
                        // this call, i wraps round and the loop's ++i brings it back to 0.
                        --i;
                    }
                    break;
            }
        }
    }
    // Acts on a finished string by its kind: an OSC 0 or 2 sets the title without its "0;" or
    // "2;", a kitty graphics command counts only if it is a query, and a DCS has no effect.
    void endString() {
        state = State::ground;
        if (stringKind == ']' && (sequence.rfind("0;", 0) == 0 || sequence.rfind("2;", 0) == 0))
            title = sequence.substr(2);
        if (stringKind == '_' && !sequence.empty() && sequence[0] == 'G') {
            if (sequence.find("a=q") != std::string::npos) questions += 'k';
        } else if (stringKind == '_') {
            title = sequence;  // what tmux and screen would take for a title
        }
    }
};

}  // namespace termharness
