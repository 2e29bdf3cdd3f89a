// terminal_kitty.h: the show's picture as one kitty graphics image, written by us
// rather than by Chafa, because Chafa sends uncompressed RGBA at the pixel size of the
// cells it covers (over a megabyte a picture), which a slow link cannot carry.
//
// The picture goes as its own pixels (320x200, or the text screen's 720x400), each
// repeated into a block of whole multiples across and down so that the terminal's
// linear scaling to the cells blurs only the blocks' borders (as the window's sharp
// scaling does, host/sharp_scale.h), as RGB, zlib-compressed (o=z), in base64, in
// chunks of at most 4096 bytes (m=1 on all but the last), and scaled by the terminal
// over a box of cells (c=, r=) at the cursor, with an image id, no reply (q=2) and the
// cursor left where it is (C=1). The repeated blocks cost little: deflate finds a
// repeated pixel three bytes back and a repeated row one row back.
//
// Nothing is written to the terminal here: the bytes go into a string.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pc/render.h"

namespace desktop {

// A picture that cannot be sent: an image or box outside what is sent, or zlib failing.
class KittyImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The largest image sent, in pixels, and the largest box of cells it is shown over.
constexpr int kittyLargestWidth = 1280, kittyLargestHeight = 960;
constexpr int kittyLargestColumns = 1000, kittyLargestRows = 1000;
// The most base64 bytes in one escape sequence, as the protocol allows.
constexpr std::size_t kittyChunkBytes = 4096;

// The whole multiple a picture `source` pixels long is sent at for a box `box` pixels
// long: the smallest that covers the box (the terminal's scaling then shrinks it, a
// block's border blending two pixels at most), within `largest` pixels, at least 1.
int kittyMultiple(int source, int box, int largest);

// A colour as the 256-colour palette's 240 fixed ones show it (the 6x6x6 cube and the
// 24 greys, whichever is nearer, as the symbols' colours are chosen): for
// --terminal-colours 256.
std::uint32_t nearestOf240(std::uint32_t colour);

// `image` shrunk to `width` x `height` (each at most the image's), each pixel the
// average of what it covers: a text screen in a box smaller than its 720x400, whose
// one-dot strokes a terminal's own scaling might drop.
void shrinkImage(const pc::RgbImage& image, int width, int height, pc::RgbImage& out);

class KittyImageWriter {
public:
    // Appends the sequences that show `image`, each pixel a block of `multipleX` x
    // `multipleY`, over `columns` x `rows` cells at the cursor as image `id` (in its
    // 240 colours if `indexed`). Throws KittyImageError for an empty image, a multiple
    // below 1 or beyond the largest image, a box outside 1..the largest, an id below 1, or zlib failing.
    void write(const pc::RgbImage& image, int multipleX, int multipleY, int columns, int rows, int id,
               std::string& out, bool indexed = false);

private:
    std::vector<std::uint8_t> raw_;         // the enlarged picture as RGB
    std::vector<std::uint8_t> compressed_;  // deflated
};

// The escape sequences of a kitty image whose base64 is `payload`: chunks of at most
// kittyChunkBytes, `keys` ("a=T,i=1,...") in the first one only, m=1 on every chunk
// but the last, m=0 on the last (an empty payload is one empty chunk).
void appendKittyChunks(std::string_view keys, std::string_view payload, std::string& out);

// Base64 of `size` bytes, appended to `out` (the standard alphabet, with padding).
void appendBase64(const std::uint8_t* data, std::size_t size, std::string& out);

}  // namespace desktop
