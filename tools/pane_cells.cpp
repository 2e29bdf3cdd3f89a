// pane_cells.cpp: a terminal's cells as tmux's `capture-pane -e -p` prints them, read
// back for the terminal tests: as a picture, or as counts of what the cells show.
//   pane_cells png FILE.png [COLUMNS ROWS] < pane
//                                      each cell drawn 8x16: block symbols (half
//                                      blocks, quadrants, sextants) as the shapes they
//                                      are, other characters in the text screen's font;
//                                      at least COLUMNS x ROWS cells (tmux leaves out the
//                                      blanks at the end of a row)
//   pane_cells summary < pane         one line per third of the pane, top to bottom:
//                                      "band K lit red blue grey symbols letters"
//                                      counts of cells, then "truecolour N"
//   pane_cells colours COLUMNS ROWS < pane
//                                      "cells N unpainted U basic B distinct D": of the
//                                      COLUMNS x ROWS cells, those on the terminal's own
//                                      background (no background set, or a row's missing
//                                      end), those in the 16 basic colours (SGR 30-37,
//                                      40-47, 90-97, 100-107), and how many colours the
//                                      cells show (backgrounds, and foregrounds under ink)
// Colours: SGR 38/48 with 2;R;G;B or 5;N, the first 16 as xterm's, 39/49 and 0 the
// defaults (light grey on black).
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "pc/console.h"
#include "pc/textfont.h"

namespace {

constexpr std::uint32_t defaultForeground = 0xC0C0C0;
constexpr std::uint32_t defaultBackground = 0x000000;

struct Cell {
    char32_t glyph = U' ';
    std::uint32_t foreground = defaultForeground;
    std::uint32_t background = defaultBackground;
    bool trueColour = false;
    bool backgroundSet = false;  // not the terminal's own background
    bool basic = false;          // a colour of the 16 basic ones set
};

std::uint32_t paletteColour(int index) {
    static const std::uint32_t first[16] = {0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD,
                                            0x00CDCD, 0xE5E5E5, 0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00,
                                            0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    if (index < 16) return first[index];
    if (index >= 232) {
        std::uint32_t grey = std::uint32_t(8 + 10 * (index - 232));
        return grey << 16 | grey << 8 | grey;
    }
    static const int levels[6] = {0, 95, 135, 175, 215, 255};
    int i = index - 16;
    return std::uint32_t(levels[i / 36]) << 16 | std::uint32_t(levels[(i / 6) % 6]) << 8 | std::uint32_t(levels[i % 6]);
}

// Reads the pane: rows of cells.
std::vector<std::vector<Cell>> readPane(std::istream& in) {
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::vector<Cell>> rows(1);
    Cell pen;
    for (std::size_t i = 0; i < bytes.size();) {
        unsigned char c = bytes[i];
        if (c == '\n') {
            rows.emplace_back();
            ++i;
        } else if (c == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            std::size_t end = i + 2;
            while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7e)) ++end;
            if (end < bytes.size() && bytes[end] == 'm') {
                std::vector<int> numbers(1, 0);
                for (std::size_t k = i + 2; k < end; ++k) {
                    if (bytes[k] == ';' || bytes[k] == ':')
                        numbers.push_back(0);
                    else if (bytes[k] >= '0' && bytes[k] <= '9')
                        numbers.back() = numbers.back() * 10 + (bytes[k] - '0');
                }
                for (std::size_t k = 0; k < numbers.size(); ++k) {
                    int n = numbers[k];
                    if (n == 0) {
                        pen = Cell{};
                    } else if ((n == 38 || n == 48) && k + 1 < numbers.size()) {
                        std::uint32_t colour = 0;
                        bool full = numbers[k + 1] == 2;
                        if (full && k + 4 < numbers.size()) {
                            colour = std::uint32_t(numbers[k + 2]) << 16 | std::uint32_t(numbers[k + 3]) << 8 |
                                     std::uint32_t(numbers[k + 4]);
                            k += 4;
                            pen.trueColour = true;
                        } else if (numbers[k + 1] == 5 && k + 2 < numbers.size()) {
                            colour = paletteColour(numbers[k + 2] & 255);
                            k += 2;
                        }
                        (n == 38 ? pen.foreground : pen.background) = colour;
                        if (n == 48) pen.backgroundSet = true;
                    } else if (n == 39) {
                        pen.foreground = defaultForeground;
                    } else if (n == 49) {
                        pen.background = defaultBackground;
                        pen.backgroundSet = false;
                    } else if (n >= 30 && n <= 37) {
                        pen.foreground = paletteColour(n - 30);
                        pen.basic = true;
                    } else if (n >= 40 && n <= 47) {
                        pen.background = paletteColour(n - 40);
                        pen.backgroundSet = pen.basic = true;
                    } else if (n >= 90 && n <= 97) {
                        pen.foreground = paletteColour(n - 90 + 8);
                        pen.basic = true;
                    } else if (n >= 100 && n <= 107) {
                        pen.background = paletteColour(n - 100 + 8);
                        pen.backgroundSet = pen.basic = true;
                    }
                }
            }
            i = end + 1;
        } else {
            // One UTF-8 character.
            char32_t u = c;
            int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
            if (more) u = c & (0x3F >> more);
            ++i;
            for (int k = 0; k < more && i < bytes.size(); ++k, ++i) u = u << 6 | (bytes[i] & 0x3F);
            Cell cell = pen;
            cell.glyph = u;
            rows.back().push_back(cell);
        }
    }
    if (rows.back().empty()) rows.pop_back();
    return rows;
}

// The shape of a block symbol on a 2x3 grid of sixths (bit 0 top left, 1 top right,
// 2 middle left, 3 middle right, 4 bottom left, 5 bottom right), or -1 for any other
// character. Half blocks and quadrants whose edges fall inside a sixth are told apart
// by `halves`: bit 0 top half, 1 bottom half (for the horizontal halves only).
int blockShape(char32_t u, int& halves) {
    halves = 0;
    switch (u) {
        case U' ': return 0;
        case U'\u2588': return 63;
        case U'\u258C': return 1 | 4 | 16;
        case U'\u2590': return 2 | 8 | 32;
        case U'\u2580': halves = 1; return 0;
        case U'\u2584': halves = 2; return 0;
        default: break;
    }
    // Quadrants: upper left 1, upper right 2, lower left 4, lower right 8.
    static const int quadrants[10] = {4, 8, 1, 1 | 4 | 8, 1 | 8, 1 | 2 | 4, 1 | 2 | 8, 2, 2 | 4, 2 | 4 | 8};
    if (u >= 0x2596 && u <= 0x259F) return 0x100 | quadrants[u - 0x2596];
    if (u >= 0x1FB00 && u <= 0x1FB3B) {
        int k = int(u - 0x1FB00);
        for (int pattern = 1; pattern < 63; ++pattern) {
            if (pattern == 21 || pattern == 42) continue;
            if (k-- == 0) return pattern;
        }
    }
    return -1;
}

// Whether pixel (x, y) of an 8x16 cell shows the foreground; `known` false when the
// character is not one of ours (drawn as a box).
bool inked(char32_t u, int x, int y, const std::map<char32_t, int>& font, bool& known) {
    known = true;
    int halves = 0;
    int shape = blockShape(u, halves);
    if (halves) return (halves == 1) == (y < 8);
    if (shape >= 0x100) {
        int bit = (y < 8 ? 0 : 2) + (x < 4 ? 0 : 1);
        return (shape >> bit) & 1;
    }
    if (shape >= 0) {
        int third = y * 3 / 16;
        int bit = third * 2 + (x < 4 ? 0 : 1);
        return (shape >> bit) & 1;
    }
    auto found = font.find(u);
    if (found != font.end()) return (textFont8x16[found->second * 16 + y] >> (7 - x)) & 1;
    known = false;
    return x == 0 || x == 7 || y == 1 || y == 14;
}

std::map<char32_t, int> fontIndex() {
    std::map<char32_t, int> font;
    for (int code = 255; code >= 1; --code) font[pc::cp437Glyph(std::uint8_t(code))] = code;
    return font;
}

int writePicture(std::vector<std::vector<Cell>> rows, const std::string& path, std::size_t columns,
                 std::size_t rowCount) {
    if (rows.size() < rowCount) rows.resize(rowCount);
    for (const auto& row : rows) columns = std::max(columns, row.size());
    pc::RgbImage image;
    image.width = int(std::max<std::size_t>(columns, 1) * 8);
    image.height = int(std::max<std::size_t>(rows.size(), 1) * 16);
    image.pixels.assign(std::size_t(image.width) * image.height, 0xFF000000u);
    std::map<char32_t, int> font = fontIndex();
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            const Cell& cell = rows[r][c];
            for (int y = 0; y < 16; ++y) {
                for (int x = 0; x < 8; ++x) {
                    bool known = true;
                    bool ink = inked(cell.glyph, x, y, font, known);
                    std::uint32_t colour = ink ? (known ? cell.foreground : 0xFF00FF) : cell.background;
                    image.pixels[(r * 16 + y) * std::size_t(image.width) + c * 8 + x] = 0xFF000000u | colour;
                }
            }
        }
    }
    try {
        capture::writePng(image, path);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "pane_cells: %s\n", error.what());
        return 1;
    }
    return 0;
}

// The colour a cell shows on the whole: its foreground and background mixed by the
// share of the cell its character covers.
std::uint32_t shownColour(const Cell& cell, const std::map<char32_t, int>& font) {
    int ink = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) {
            bool known = true;
            ink += inked(cell.glyph, x, y, font, known) ? 1 : 0;
        }
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        int f = (cell.foreground >> shift) & 0xFF, b = (cell.background >> shift) & 0xFF;
        out |= std::uint32_t((f * ink + b * (128 - ink)) / 128) << shift;
    }
    return out;
}

int summarise(const std::vector<std::vector<Cell>>& rows) {
    std::map<char32_t, int> font = fontIndex();
    int trueColour = 0;
    for (int band = 0; band < 3; ++band) {
        int lit = 0, red = 0, blue = 0, grey = 0, symbols = 0, letters = 0;
        std::size_t first = rows.size() * band / 3, last = rows.size() * (band + 1) / 3;
        for (std::size_t r = first; r < last; ++r) {
            for (const Cell& cell : rows[r]) {
                if (cell.trueColour) ++trueColour;
                int halves = 0;
                int shape = blockShape(cell.glyph, halves);
                if (shape != 0 && shape != 63 && (shape > 0 || halves)) ++symbols;
                if (cell.glyph < 128 && std::isalnum(int(cell.glyph))) ++letters;
                std::uint32_t colour = shownColour(cell, font);
                int red8 = (colour >> 16) & 0xFF, green8 = (colour >> 8) & 0xFF, blue8 = colour & 0xFF;
                int high = std::max({red8, green8, blue8}), low = std::min({red8, green8, blue8});
                if (high <= 40) continue;
                ++lit;
                if (red8 > green8 + 40 && red8 > blue8 + 60) ++red;
                if (blue8 > red8 + 30 && blue8 > green8 + 30) ++blue;
                if (high - low < 40 && high > 70) ++grey;
            }
        }
        std::printf("band %d %d %d %d %d %d %d\n", band, lit, red, blue, grey, symbols, letters);
    }
    std::printf("truecolour %d\n", trueColour);
    return 0;
}

int colours(const std::vector<std::vector<Cell>>& rows, std::size_t columns, std::size_t height) {
    std::size_t cells = columns * height, unpainted = 0, basic = 0;
    std::vector<std::uint32_t> seen;
    for (std::size_t r = 0; r < height; ++r) {
        std::size_t shown = r < rows.size() ? std::min(rows[r].size(), columns) : 0;
        unpainted += columns - shown;
        for (std::size_t x = 0; x < shown; ++x) {
            const Cell& cell = rows[r][x];
            if (!cell.backgroundSet) ++unpainted;
            if (cell.basic) ++basic;
            seen.push_back(cell.background);
            if (cell.glyph != U' ') seen.push_back(cell.foreground);
        }
    }
    std::sort(seen.begin(), seen.end());
    std::size_t distinct = std::size_t(std::unique(seen.begin(), seen.end()) - seen.begin());
    std::printf("cells %zu unpainted %zu basic %zu distinct %zu\n", cells, unpainted, basic, distinct);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "png" && (argc == 3 || argc == 5))
        return writePicture(readPane(std::cin), argv[2], argc == 5 ? std::strtoul(argv[3], nullptr, 10) : 0,
                            argc == 5 ? std::strtoul(argv[4], nullptr, 10) : 0);
    if (mode == "summary" && argc == 2) return summarise(readPane(std::cin));
    if (mode == "colours" && argc == 4)
        return colours(readPane(std::cin), std::strtoul(argv[2], nullptr, 10), std::strtoul(argv[3], nullptr, 10));
    std::fprintf(stderr,
                 "usage: pane_cells png FILE.png [COLUMNS ROWS] < pane | pane_cells summary < pane | "
                 "pane_cells colours COLUMNS ROWS < pane\n");
    return 2;
}
