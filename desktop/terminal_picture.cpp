// terminal_picture.cpp: pictures into character cells or terminal images, by Chafa.
#include "desktop/terminal_picture.h"

#include <chafa.h>

#include "desktop/terminal_blocks.h"

namespace desktop {

PictureConverter::PictureConverter(PixelMode mode, ColourDepth depth, SymbolSet symbols, ChafaTermInfo* terminal,
                                   ColourDepth imageDepth)
    : mode_(mode), depth_(depth), imageDepth_(imageDepth), terminal_(terminal) {
    if (terminal_) chafa_term_info_ref(terminal_);
    symbols_ = chafa_symbol_map_new();
    int tags = CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_SOLID | CHAFA_SYMBOL_TAG_HALF;
    if (symbols != SymbolSet::halves) tags |= CHAFA_SYMBOL_TAG_QUAD;
    if (symbols == SymbolSet::sextants) tags |= CHAFA_SYMBOL_TAG_SEXTANT;
    if (symbols == SymbolSet::ascii) tags = CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_ASCII;
    chafa_symbol_map_add_by_tags(symbols_, ChafaSymbolTags(tags));
    if (mode_ == PixelMode::symbols && symbols != SymbolSet::ascii) blocks_ = std::make_unique<BlockConverter>(symbols);
}

PictureConverter::~PictureConverter() {
    // The canvas is still null if nothing was ever drawn.
    if (canvas_) chafa_canvas_unref(canvas_);
    chafa_symbol_map_unref(symbols_);
    if (terminal_) chafa_term_info_unref(terminal_);
}

void PictureConverter::prepare(int width, int height, int cellWidth, int cellHeight) {
    if (canvas_ && width == width_ && height == height_ && cellWidth == cellWidth_ && cellHeight == cellHeight_ &&
        canvasDepth_ == depth_)
        return;
    canvasDepth_ = depth_;
    if (canvas_) chafa_canvas_unref(canvas_);
    ChafaCanvasConfig* config = chafa_canvas_config_new();
    chafa_canvas_config_set_geometry(config, width, height);
    if (cellWidth > 0 && cellHeight > 0) chafa_canvas_config_set_cell_geometry(config, cellWidth, cellHeight);
    // 240 colours: the palette's first 16 differ from one terminal to the next. An image
    // in "true colour" has a palette of its own colours (sixels) or all of them (kitty).
    ColourDepth depth = mode_ == PixelMode::symbols ? depth_ : imageDepth_;
    // An image without colours is sent in the palette's greys (the painter greys it).
    if (mode_ != PixelMode::symbols && depth == ColourDepth::monochrome) depth = ColourDepth::indexed256;
    // Without colours (NO_COLOR) the shapes alone, in the terminal's own two colours.
    chafa_canvas_config_set_canvas_mode(config, depth == ColourDepth::trueColour   ? CHAFA_CANVAS_MODE_TRUECOLOR
                                                : depth == ColourDepth::monochrome ? CHAFA_CANVAS_MODE_FGBG
                                                                                   : CHAFA_CANVAS_MODE_INDEXED_240);
    chafa_canvas_config_set_pixel_mode(config, mode_ == PixelMode::sixels  ? CHAFA_PIXEL_MODE_SIXELS
                                               : mode_ == PixelMode::kitty ? CHAFA_PIXEL_MODE_KITTY
                                                                           : CHAFA_PIXEL_MODE_SYMBOLS);
    chafa_canvas_config_set_symbol_map(config, symbols_);
    // The picture's own colours, not brightened or dithered.
    chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
    chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
    // Less of Chafa's search for the best symbol: among the few block symbols it finds
    // the same ones, at two thirds of the time (0.5 is its default).
    chafa_canvas_config_set_work_factor(config, 0.2f);
    canvas_ = chafa_canvas_new(config);
    chafa_canvas_config_unref(config);
    width_ = width;
    height_ = height;
    cellWidth_ = cellWidth;
    cellHeight_ = cellHeight;
}

void PictureConverter::toCells(const pc::RgbImage& image, int width, int height, CellPicture& out) {
    // A still picture, or the same one drawn again coarser on a slow link (where only
    // what is sent of it changes): the cells of the last time.
    if (haveLast_ && lastDepth_ == depth_ && lastCells_.width == width && lastCells_.height == height &&
        lastImage_.width == image.width && lastImage_.height == image.height && lastImage_.pixels == image.pixels) {
        if (out.width != width || out.height != height) out.resize(width, height);
        out.cells = lastCells_.cells;
        return;
    }
    convert(image, width, height, out);
    lastImage_ = image;
    lastDepth_ = depth_;
    lastCells_.width = width;
    lastCells_.height = height;
    lastCells_.cells = out.cells;
    haveLast_ = true;
}

void PictureConverter::convert(const pc::RgbImage& image, int width, int height, CellPicture& out) {
    if (blocks_ && depth_ != ColourDepth::monochrome && BlockConverter::takes(image.width, image.height, width, height)) {
        blocks_->toCells(image, width, height, depth_, out);
        return;
    }
    toCellsByChafa(image, width, height, out);
}

void PictureConverter::toCellsByChafa(const pc::RgbImage& image, int width, int height, CellPicture& out) {
    prepare(width, height, 0, 0);
    // 0xFFRRGGBB in memory order is blue, green, red, alpha.
    chafa_canvas_draw_all_pixels(canvas_, CHAFA_PIXEL_BGRA8_UNASSOCIATED,
                                 reinterpret_cast<const guint8*>(image.pixels.data()), image.width, image.height,
                                 image.width * 4);
    if (out.width != width || out.height != height) out.resize(width, height);
    bool trueColour = depth_ == ColourDepth::trueColour;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            TerminalCell& cell = out.cells[std::size_t(y) * width + x];
            cell.glyph = chafa_canvas_get_char_at(canvas_, x, y);
            gint foreground = 0, background = 0;
            if (trueColour)
                chafa_canvas_get_colors_at(canvas_, x, y, &foreground, &background);
            else
                chafa_canvas_get_raw_colors_at(canvas_, x, y, &foreground, &background);
            if (depth_ == ColourDepth::monochrome) {
                cell.foreground = cell.background = 0;
                continue;
            }
            // -1 is transparency, which an opaque picture does not have: black.
            cell.foreground = foreground < 0 ? (trueColour ? 0 : 16) : std::uint32_t(foreground);
            cell.background = background < 0 ? (trueColour ? 0 : 16) : std::uint32_t(background);
        }
    }
}

void PictureConverter::toImage(const pc::RgbImage& image, int width, int height, int cellWidth, int cellHeight,
                               std::string& out) {
    prepare(width, height, cellWidth, cellHeight);
    chafa_canvas_draw_all_pixels(canvas_, CHAFA_PIXEL_BGRA8_UNASSOCIATED,
                                 reinterpret_cast<const guint8*>(image.pixels.data()), image.width, image.height,
                                 image.width * 4);
    // The printed string belongs to the caller, so its bytes are copied by length into `out`
    // before it is freed together with its text.
    GString* printed = chafa_canvas_print(canvas_, terminal_);
    out.append(printed->str, printed->len);
    g_string_free(printed, TRUE);
}

}  // namespace desktop
