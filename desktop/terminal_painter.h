// terminal_painter.h: what a terminal is sent to show one scanned-out picture after
// another: the text screen as text, centred, where the terminal has room for 80x25,
// and everything else fitted at 4:3 by Chafa, as block symbols whose changed cells
// only are sent, or as a sixel or kitty image drawn whole.
//
// Nothing is written here: the bytes go into a string, for the terminal backend
// (desktop/terminal.cpp) to write, or for the benchmark to count.
#pragma once

#include <string>

#include "desktop/terminal_picture.h"
#include "desktop/terminal_screen.h"
#include "platform/emulated/emulator.h"
#include "platform/emulated/render.h"

namespace desktop {

// The terminal's size in cells, and a cell's size in pixels (as the terminal reports
// it, else the usual 1:2).
struct TerminalSize {
    int columns = 80;
    int rows = 24;
    int cellWidth = 10;
    int cellHeight = 20;
};

// Kitty keeps its images apart from the text: this deletes all of them.
constexpr char deleteKittyImages[] = "\x1b_Ga=d,d=A\x1b\\";

class TerminalPainter {
public:
    // `terminal` describes the terminal for the images (sixels, kitty); it may be
    // null for symbols.
    TerminalPainter(PixelMode mode, ColourDepth depth, ChafaTermInfo* terminal = nullptr);

    // The terminal now has this size, and its contents are unknown: the next picture
    // is drawn whole.
    void resize(const TerminalSize& size);
    // Appends the bytes that change what the terminal shows into `picture`, as one
    // synchronised update.
    void paint(const pc::ScanOut& picture, std::string& out);

private:
    void paintSymbols(std::string& out);
    void paintImage(std::string& out);
    void leaveImage(std::string& out);

    PixelMode mode_;
    ColourDepth depth_;
    TerminalSize size_;
    ScreenWriter writer_;
    PictureConverter converter_;
    CellPicture cells_;
    pc::RgbImage image_;
    CellBox imageBox_{-1, -1, 0, 0};
};

}  // namespace desktop
