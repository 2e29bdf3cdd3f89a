// terminal_picture.h: a picture fitted into a box of character cells by Chafa:
// as cells of Unicode block symbols (half blocks, quadrants, sextants) with their two
// colours, for our own writer to send (desktop/terminal_screen.h), or as the escape
// sequences of a sixel image, which Chafa writes itself. Block symbols in colour are
// drawn our own faster way (desktop/terminal_blocks.h), the same picture; Chafa's stays
// beside it as the reference.
#pragma once

#include <memory>
#include <string>

#include "desktop/terminal_screen.h"
#include "pc/render.h"

struct ChafaCanvas;
struct ChafaCanvasConfig;
struct ChafaSymbolMap;
struct ChafaTermInfo;

namespace desktop {

class BlockConverter;

enum class PixelMode { symbols, sixels, kitty };
// The block symbols a picture in cells is made of: half blocks (in every font), with
// quadrants (in most), with sextants (drawn by some terminals themselves, by few fonts).
// ASCII: the characters of every character set, for a locale that is not UTF-8.
enum class SymbolSet { halves, quadrants, sextants, ascii };

class PictureConverter {
public:
    // `terminal` is the terminal's description for the images (sixels, kitty); null for
    // symbols. `depth` is the symbols' colours; an image has `imageDepth`'s.
    PictureConverter(PixelMode mode, ColourDepth depth, SymbolSet symbols = SymbolSet::sextants,
                     ChafaTermInfo* terminal = nullptr, ColourDepth imageDepth = ColourDepth::trueColour);
    ~PictureConverter();
    PictureConverter(const PictureConverter&) = delete;
    PictureConverter& operator=(const PictureConverter&) = delete;

    // Symbols: the image stretched over `width` x `height` cells, into out's cells (its
    // place and cursor are left as they are). The same image over the same cells in the
    // same colours as the last time is not converted again: the cells of that time.
    void toCells(const pc::RgbImage& image, int width, int height, CellPicture& out);
    // The same by Chafa alone (the reference of the faster way), never from the last time.
    void toCellsByChafa(const pc::RgbImage& image, int width, int height, CellPicture& out);
    // Sixels: the image stretched over `width` x `height` cells of `cellWidth` x
    // `cellHeight` pixels, as the sequences that draw it at the cursor. (Kitty's images
    // are ours, desktop/terminal_kitty.h: Chafa's are uncompressed.)
    void toImage(const pc::RgbImage& image, int width, int height, int cellWidth, int cellHeight, std::string& out);
    // The symbols' colours from now on.
    void setDepth(ColourDepth depth) { depth_ = depth; }

private:
    void prepare(int width, int height, int cellWidth, int cellHeight);
    void convert(const pc::RgbImage& image, int width, int height, CellPicture& out);

    PixelMode mode_;
    ColourDepth depth_;
    ColourDepth imageDepth_;
    ChafaTermInfo* terminal_ = nullptr;
    ChafaSymbolMap* symbols_ = nullptr;
    ChafaCanvas* canvas_ = nullptr;
    int width_ = 0, height_ = 0, cellWidth_ = 0, cellHeight_ = 0;
    ColourDepth canvasDepth_ = ColourDepth::trueColour;
    std::unique_ptr<BlockConverter> blocks_;  // null for ASCII
    // The last conversion: its image, colours and cells.
    pc::RgbImage lastImage_;
    ColourDepth lastDepth_ = ColourDepth::trueColour;
    CellPicture lastCells_;
    bool haveLast_ = false;
};

}  // namespace desktop
