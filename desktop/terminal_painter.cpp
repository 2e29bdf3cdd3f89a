// terminal_painter.cpp: the bytes that draw one picture after another in a terminal.
#include "desktop/terminal_painter.h"

#include <algorithm>

namespace desktop {
namespace {

constexpr char beginUpdate[] = "\x1b[?2026h";
constexpr char endUpdate[] = "\x1b[?2026l";

// Each pixel as its grey (Rec. 601 luma): an image without colours (NO_COLOR).
void greyImage(pc::RgbImage& image) {
    for (std::uint32_t& pixel : image.pixels) {
        std::uint32_t r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
        std::uint32_t y = (299 * r + 587 * g + 114 * b + 500) / 1000;
        pixel = (pixel & 0xFF000000u) | y << 16 | y << 8 | y;
    }
}

// Each cell blank in its symbol's mean colour (one colour, and a run of equal neighbours
// one colour change); in blocks of `width` x `height` cells, each block the mean of its
// cells (the runs longer still). The cells are in 256 colours.
void blankCells(CellPicture& picture, int width, int height) {
    std::vector<std::uint32_t> means(picture.cells.size());
    for (std::size_t i = 0; i < picture.cells.size(); ++i) {
        const TerminalCell& cell = picture.cells[i];
        std::uint32_t f = paletteColour(std::uint8_t(cell.foreground));
        std::uint32_t b = paletteColour(std::uint8_t(cell.background));
        means[i] = cell.glyph == U' '        ? b
                   : cell.glyph == U'\u2588' ? f
                                            : ((((f >> 16) & 255) + ((b >> 16) & 255)) / 2) << 16 |
                                                  ((((f >> 8) & 255) + ((b >> 8) & 255)) / 2) << 8 |
                                                  (((f & 255) + (b & 255)) / 2);
    }
    for (int top = 0; top < picture.height; top += height)
        for (int left = 0; left < picture.width; left += width) {
            int bottom = std::min(picture.height, top + height), right = std::min(picture.width, left + width);
            std::uint32_t sum[3] = {0, 0, 0}, count = 0;
            for (int y = top; y < bottom; ++y)
                for (int x = left; x < right; ++x, ++count)
                    for (int k = 0; k < 3; ++k) sum[k] += means[std::size_t(y) * picture.width + x] >> (16 - 8 * k) & 255;
            std::uint8_t colour = nearestPaletteColour((sum[0] / count) << 16 | (sum[1] / count) << 8 | sum[2] / count);
            for (int y = top; y < bottom; ++y)
                for (int x = left; x < right; ++x)
                    picture.cells[std::size_t(y) * picture.width + x] = TerminalCell{U' ', colour, colour};
        }
}

}  // namespace

void LinkSpeed::measure(std::size_t bytes, long long tookMs) {
    roundTripMs_ = std::min(roundTripMs_, tookMs);
    long long way = tookMs - roundTripMs_;
    roomy_ = way < fastestWayMs && bytes >= fastBytes;
    if (bytes < 1024) return;
    bool fast = way < fastestWayMs;
    double speed = double(bytes) / double(std::max(way, fastestWayMs));
    double budget = bytesPerMs_ * pictureBudgetMs;
    if (speed < bytesPerMs_ && double(bytes) * 4 >= budget)
        bytesPerMs_ = 0.3 * bytesPerMs_ + 0.7 * speed;
    else if (speed > bytesPerMs_ && (double(bytes) * 2 >= budget || (fast && lastFast_ && bytes >= fastBytes)))
        bytesPerMs_ = std::min(speed, (fast && lastFast_ ? 2 : 1.25) * bytesPerMs_);
    lastFast_ = fast && bytes >= fastBytes;
}

TerminalPainter::TerminalPainter(const TerminalDrawing& drawing, ChafaTermInfo* terminal)
    : drawing_(drawing),
      depth_(drawing.depth),
      writer_(drawing.depth, drawing.ascii),
      converter_(drawing.mode, drawing.depth, drawing.symbols, terminal, drawing.imageDepth) {}

void TerminalPainter::setQuality(int level) {
    level = std::clamp(level, 0, coarsestQuality);
    if (level == quality_) return;
    quality_ = level;
    // 256 colours from the first level on (where 24-bit were chosen); then cells left as
    // they are while they change by less than 30, 60, 120 of 765.
    static constexpr int tolerances[coarsestQuality + 1] = {0, 0, 30, 60, 120, 30, 30, 30};
    ColourDepth depth = drawing_.depth;
    if (level > 0 && depth == ColourDepth::trueColour) depth = ColourDepth::indexed256;
    writer_.changeDepth(depth);
    converter_.setDepth(depth);
    depth_ = depth;
    writer_.setTolerance(tolerances[level]);
}

void TerminalPainter::resize(const TerminalSize& size) {
    size_ = size;
    if (drawing_.paintClears) writer_.paintClears(size.columns, size.rows);
    writer_.forget();
    converted_ = false;
    imageBox_ = CellBox{-1, -1, 0, 0};
}

CellBox TerminalPainter::pictureBox() const {
    // An image is drawn one row short of the bottom, so that the cursor's move past it
    // cannot scroll the screen, and within the largest image the terminal shows.
    bool image = drawing_.mode != PixelMode::symbols;
    int rows = image ? std::max(1, size_.rows - 1) : size_.rows;
    int fitColumns = std::min(size_.columns, largestPictureColumns), fitRows = std::min(rows, largestPictureRows);
    if (image && drawing_.largestWidth > 0)
        fitColumns = std::min(fitColumns, std::max(1, drawing_.largestWidth / size_.cellWidth));
    if (image && drawing_.largestHeight > 0)
        fitRows = std::min(fitRows, std::max(1, drawing_.largestHeight / size_.cellHeight));
    CellBox box = fitCells(fitColumns, fitRows, size_.cellWidth, size_.cellHeight, 4, 3);
    box.left = (size_.columns - box.width) / 2;
    box.top = (rows - box.height) / 2;
    return box;
}

void TerminalPainter::paint(const pc::ScanOut& picture, std::string& out, std::size_t budget, bool roomy) {
    std::size_t start = out.size();
    bool text = picture.mode != 0x13 && size_.columns >= pc::textColumns && size_.rows >= pc::textRows;
    imageRendered_ = false;
    if (drawing_.mode == PixelMode::symbols && !text && converted_ && !convertedText_) {
        // The same pixels as the last picture (a palette change that shows nothing new):
        // nothing to send, and what the last one owes is still owed.
        pc::renderPicture(picture, image_);
        imageRendered_ = true;
        if (image_.width == convertedImage_.width && image_.height == convertedImage_.height &&
            image_.pixels == convertedImage_.pixels) {
            if (budget > 0) settle(0, budget, roomy);
            return;
        }
    }
    converted_ = false;  // a new picture
    if (budget == 0 || drawing_.mode != PixelMode::symbols) {
        paintOnce(picture, out, 0);
        return;
    }
    budget = std::max(budget, smallestBudget);
    // After a still picture's refinement, a new picture starts at the level the moving
    // pictures had before it (not a level at a time from the finest, each depth a
    // conversion of Chafa's).
    if (refined_) setQuality(std::max(quality_, motionQuality_));
    refined_ = false;
    ScreenWriter before = writer_;
    while (true) {
        // At the coarsest, what is beyond the budget waits for the next pictures.
        bool coarsest = quality_ >= coarsestQuality;
        paintOnce(picture, out, coarsest ? budget : 0);
        std::size_t size = out.size() - start;
        if (size <= budget || coarsest) {
            settle(size, budget, roomy);
            return;
        }
        // Too many bytes for the link: the same picture again, coarser.
        out.resize(start);
        writer_ = before;
        setQuality(quality_ + 1);
        withinBudget_ = 0;
    }
}

void TerminalPainter::settle(std::size_t size, std::size_t budget, bool roomy) {
    // A picture of some size that the link carried at once counts four times.
    withinBudget_ = roomy ? withinBudget_ + 4 : size * 4 <= budget ? withinBudget_ + 1 : 0;
    // Finer again after a few small pictures.
    if (withinBudget_ >= finerAfter && quality_ > 0) {
        setQuality(quality_ - 1);
        withinBudget_ = 0;
    }
}

bool TerminalPainter::owesDetail() const {
    return drawing_.mode == PixelMode::symbols && converted_ && (quality_ > 0 || writer_.owed() > 0);
}

void TerminalPainter::refine(const pc::ScanOut& picture, std::string& out, std::size_t budget) {
    if (!owesDetail()) return;
    if (!refined_) motionQuality_ = quality_;
    refined_ = true;
    imageRendered_ = false;
    if (quality_ > 0) setQuality(quality_ - 1);
    withinBudget_ = 0;
    std::size_t start = out.size();
    paintOnce(picture, out, budget > 0 ? std::max(budget, smallestBudget) : 0);
    // Nothing more to send at the finest: nothing is owed any more.
    if (out.size() == start && quality_ == 0) converted_ = false;
}

void TerminalPainter::paintOnce(const pc::ScanOut& picture, std::string& out, std::size_t budget) {
    bool text = picture.mode != 0x13 && size_.columns >= pc::textColumns && size_.rows >= pc::textRows;
    // A kitty image shows all at once by itself, and a terminal may give up holding a
    // synchronised update as large as one.
    bool synchronised = text || drawing_.mode != PixelMode::kitty;
    std::size_t start = out.size();
    if (synchronised) out += beginUpdate;
    std::size_t begun = out.size();
    if (text) {
        leaveImage(out);
        // The same picture again at another quality: converted once for each depth.
        if (!converted_ || convertedDepth_ != depth_ || !convertedText_) {
            textScreenCells(picture, depth_, size_.columns, size_.rows, converted_cells_);
            converted_ = convertedText_ = true;
            convertedDepth_ = depth_;
        }
        writer_.draw(converted_cells_, out, budget);
    } else {
        if (drawing_.mode == PixelMode::symbols) {
            paintSymbols(picture, out, budget);
        } else {
            pc::renderPicture(picture, image_);
            if (drawing_.imageDepth == ColourDepth::monochrome) greyImage(image_);
            paintImage(out);
        }
    }
    if (out.size() == begun)
        out.resize(start);  // nothing changed: nothing is sent
    else if (synchronised)
        out += endUpdate;
}

void TerminalPainter::paintSymbols(const pc::ScanOut& picture, std::string& out, std::size_t budget) {
    CellBox box = pictureBox();
    // The same picture again at another quality: converted once for each depth.
    if (!converted_ || convertedDepth_ != depth_ || convertedText_ || converted_cells_.width != box.width ||
        converted_cells_.height != box.height) {
        if (!imageRendered_) pc::renderPicture(picture, image_);
        imageRendered_ = true;
        converter_.toCells(image_, box.width, box.height, converted_cells_);
        convertedImage_ = image_;
        converted_ = true;
        convertedText_ = false;
        convertedDepth_ = depth_;
    }
    cells_ = converted_cells_;
    if (quality_ >= 5 && depth_ == ColourDepth::indexed256) blankCells(cells_, quality_ == 6 ? 2 : quality_ == 7 ? 4 : 1,
                                                                   quality_ >= 6 ? 2 : 1);
    cells_.left = box.left;
    cells_.top = box.top;
    cells_.cursorShown = false;
    writer_.draw(cells_, out, budget);
}

// An image is drawn whole each time, with the cursor hidden. Kitty's new image is
// placed over the old one before the old one is deleted, so that the picture never
// goes black between the two.
void TerminalPainter::paintImage(std::string& out) {
    CellBox box = pictureBox();
    bool moved = box.left != imageBox_.left || box.top != imageBox_.top || box.width != imageBox_.width ||
                 box.height != imageBox_.height;
    // The same pixels in the same place (a fade's black, a palette change that shows
    // nothing new): nothing to send.
    if (!moved && image_.width == shownImage_.width && image_.height == shownImage_.height &&
        image_.pixels == shownImage_.pixels)
        return;
    int id = kittyId_ == 1 ? 2 : 1;
    if (drawing_.mode == PixelMode::kitty) {
        // Made first: a picture that cannot be made leaves everything as it was. The
        // picture's own pixels, enlarged by whole multiples to cover the box (within the
        // most pixels sent), scaled by kitty over the cells.
        int largestWidth = std::min(drawing_.sentWidth > 0 ? drawing_.sentWidth : kittyLargestWidth, kittyLargestWidth);
        int largestHeight =
            std::min(drawing_.sentHeight > 0 ? drawing_.sentHeight : kittyLargestHeight, kittyLargestHeight);
        // A picture larger than the box (the text screen in a small terminal) is shrunk
        // to it first.
        int boxWidth = box.width * size_.cellWidth, boxHeight = box.height * size_.cellHeight;
        const pc::RgbImage* sent = &image_;
        if (image_.width > boxWidth || image_.height > boxHeight) {
            shrinkImage(image_, std::min(image_.width, boxWidth), std::min(image_.height, boxHeight), shrunk_);
            sent = &shrunk_;
        }
        kittyImage_.clear();
        kittyWriter_.write(*sent, kittyMultiple(sent->width, boxWidth, largestWidth),
                           kittyMultiple(sent->height, boxHeight, largestHeight), box.width, box.height, id,
                           kittyImage_, drawing_.imageDepth != ColourDepth::trueColour);
    }
    shownImage_ = image_;
    if (moved) {
        writer_.clear(out);
        imageBox_ = box;
    }
    writer_.hideCursor(out);
    out += "\x1b[" + std::to_string(box.top + 1) + ";" + std::to_string(box.left + 1) + "H";
    if (drawing_.mode == PixelMode::kitty) {
        out += kittyImage_;
        if (kittyId_) out += "\x1b_Ga=d,d=I,i=" + std::to_string(kittyId_) + ",q=2\x1b\\";
        kittyId_ = id;
    } else {
        int cellWidth = size_.cellWidth, cellHeight = size_.cellHeight;
        if (drawing_.sentWidth > 0) cellWidth = std::clamp(drawing_.sentWidth / box.width, 1, cellWidth);
        if (drawing_.sentHeight > 0) cellHeight = std::clamp(drawing_.sentHeight / box.height, 1, cellHeight);
        converter_.toImage(image_, box.width, box.height, cellWidth, cellHeight, out);
    }
    writer_.forget();
}

void TerminalPainter::leaveImage(std::string& out) {
    if (imageBox_.width == 0) return;
    if (drawing_.mode == PixelMode::kitty) out += deleteKittyImages;
    kittyId_ = 0;
    imageBox_ = CellBox{-1, -1, 0, 0};
    writer_.forget();
}

}  // namespace desktop
