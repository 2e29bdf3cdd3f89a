// terminal_painter.cpp: the bytes that draw one picture after another in a terminal.
#include "desktop/terminal_painter.h"

#include <algorithm>

namespace desktop {

TerminalPainter::TerminalPainter(PixelMode mode, ColourDepth depth, ChafaTermInfo* terminal)
    : mode_(mode), depth_(depth), writer_(depth), converter_(mode, depth, terminal) {}

void TerminalPainter::resize(const TerminalSize& size) {
    size_ = size;
    writer_.forget();
    imageBox_ = CellBox{-1, -1, 0, 0};
}

void TerminalPainter::paint(const pc::ScanOut& picture, std::string& out) {
    out += "\x1b[?2026h";
    if (picture.mode != 0x13 && size_.columns >= pc::textColumns && size_.rows >= pc::textRows) {
        leaveImage(out);
        textScreenCells(picture, depth_, size_.columns, size_.rows, cells_);
        writer_.draw(cells_, out);
    } else {
        pc::renderPicture(picture, image_);
        if (mode_ == PixelMode::symbols)
            paintSymbols(out);
        else
            paintImage(out);
    }
    out += "\x1b[?2026l";
}

void TerminalPainter::paintSymbols(std::string& out) {
    CellBox box = fitCells(size_.columns, size_.rows, size_.cellWidth, size_.cellHeight, 4, 3);
    converter_.toCells(image_, box.width, box.height, cells_);
    cells_.left = box.left;
    cells_.top = box.top;
    cells_.cursorShown = false;
    writer_.draw(cells_, out);
}

// An image is drawn whole each time, one row short of the bottom so that the cursor's
// move past it cannot scroll the screen.
void TerminalPainter::paintImage(std::string& out) {
    CellBox box = fitCells(size_.columns, std::max(1, size_.rows - 1), size_.cellWidth, size_.cellHeight, 4, 3);
    if (box.left != imageBox_.left || box.top != imageBox_.top || box.width != imageBox_.width ||
        box.height != imageBox_.height) {
        writer_.clear(out);
        imageBox_ = box;
    }
    if (mode_ == PixelMode::kitty) out += deleteKittyImages;
    out += "\x1b[" + std::to_string(box.top + 1) + ";" + std::to_string(box.left + 1) + "H";
    converter_.toImage(image_, box.width, box.height, size_.cellWidth, size_.cellHeight, out);
    writer_.forget();
}

void TerminalPainter::leaveImage(std::string& out) {
    if (imageBox_.width == 0) return;
    if (mode_ == PixelMode::kitty) out += deleteKittyImages;
    imageBox_ = CellBox{-1, -1, 0, 0};
    writer_.forget();
}

}  // namespace desktop
