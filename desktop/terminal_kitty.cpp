// terminal_kitty.cpp: the picture as a zlib-compressed kitty graphics image.
#include "desktop/terminal_kitty.h"

#include <zlib.h>

#include <algorithm>

#include "desktop/terminal_screen.h"

namespace desktop {
namespace {

// zlib's usual level: the fastest one finds a repeated pixel three bytes back before
// the same row one row back, and sends two to three times as many bytes (a plasma at
// 640x400: 57 KiB in 2 ms at level 1, 16 KiB in 4 ms at level 6).
constexpr int compressionLevel = 6;

}  // namespace

// Divides rounding up, then limits the result so that the enlarged side stays within `largest`.
// With a source of 320 and a largest of 1280, a box of 1000 gives (1000 + 319) / 320 = 4, and a
// box of 1500 gives 5, cut to 4. A source longer than `largest` still gets 1, which
// KittyImageWriter::write then refuses if it is beyond its own limits. The early return keeps a
// source of 0 out of the divisions.
int kittyMultiple(int source, int box, int largest) {
    if (source <= 0) return 1;
    int covering = (std::max(box, 1) + source - 1) / source;
    return std::clamp(covering, 1, std::max(1, largest / source));
}

// Goes to a palette index and back to a colour. The top byte is masked off before the search and
// set to 0xFF afterwards, so the alpha passed in has no effect on the result.
std::uint32_t nearestOf240(std::uint32_t colour) {
    return 0xFF000000u | paletteColour(nearestPaletteColour(colour & 0xFFFFFF));
}

namespace {

// Which source pixels make up each of `target` pixels over `source` (target <= source),
// and by how much: target i spans [i * source, (i + 1) * source) and source j spans
// [j * target, (j + 1) * target), so each target pixel's weights add up to `source`.
struct Share {
    // The first two are pixel indices along one axis, not lengths.
    int target, source, weight;
};
// Going from 3 pixels to 2, target 0 spans 0 to 3 and takes 2 of source 0 and 1 of source 1;
// target 1 spans 3 to 6 and takes 1 of source 1 and 2 of source 2. Both add up to 3, the source
// length.
std::vector<Share> sharesOf(int source, int target) {
    std::vector<Share> shares;
    for (int i = 0; i < target; ++i) {
        long long from = 1LL * i * source, to = from + source;
        // Starts at the source pixel that contains `from` and stops at the first one beginning at
        // or past `to`, so only neighbours that can overlap are visited.
        for (int j = int(from / target); j < source && 1LL * j * target < to; ++j) {
            long long overlap = std::min(to, 1LL * (j + 1) * target) - std::max(from, 1LL * j * target);
            if (overlap > 0) shares.push_back({i, j, int(overlap)});
        }
    }
    return shares;
}

}  // namespace

// Averages in two passes, using the same shares for every row and then for every column. The
// clamps mean it never enlarges: a side asked for beyond the image's own stays at the image's
// size.
void shrinkImage(const pc::RgbImage& image, int width, int height, pc::RgbImage& out) {
    width = std::clamp(width, 1, std::max(1, image.width));
    height = std::clamp(height, 1, std::max(1, image.height));
    std::vector<Share> across = sharesOf(image.width, width), down = sharesOf(image.height, height);
    // Each row across first, as sums (at most 255 x 1280 a channel), then down.
    std::vector<std::uint32_t> rows(std::size_t(width) * image.height * 3, 0);
    for (int y = 0; y < image.height; ++y) {
        const std::uint32_t* from = image.pixels.data() + std::size_t(y) * image.width;
        std::uint32_t* to = rows.data() + std::size_t(y) * width * 3;
        for (const Share& share : across) {
            std::uint32_t colour = from[share.source];
            std::uint32_t* sum = to + share.target * 3;
            sum[0] += (colour >> 16 & 0xFF) * std::uint32_t(share.weight);
            sum[1] += (colour >> 8 & 0xFF) * std::uint32_t(share.weight);
            sum[2] += (colour & 0xFF) * std::uint32_t(share.weight);
        }
    }
    // The weights down add up to image.height, so a channel can reach 255 * image.width *
    // image.height: 73,440,000 for white at 720x400. Each product is widened to 64 bits before it
    // is added.
    std::vector<std::uint64_t> sums(std::size_t(width) * height * 3, 0);
    for (const Share& share : down) {
        const std::uint32_t* from = rows.data() + std::size_t(share.source) * width * 3;
        std::uint64_t* to = sums.data() + std::size_t(share.target) * width * 3;
        for (int i = 0; i < width * 3; ++i) to[i] += std::uint64_t(from[i]) * std::uint32_t(share.weight);
    }
    // The total weight behind each output pixel, across times down. Adding half of it before
    // dividing rounds to the nearest: pixels of 0 and 255 shrunk to one give (255 + 1) / 2 = 128.
    std::uint64_t whole = std::uint64_t(image.width) * image.height;
    out.width = width;
    out.height = height;
    out.pixels.resize(std::size_t(width) * height);
    for (std::size_t i = 0; i < out.pixels.size(); ++i) {
        auto channel = [&](int c) { return std::uint32_t((sums[i * 3 + c] + whole / 2) / whole); };
        out.pixels[i] = 0xFF000000u | channel(0) << 16 | channel(1) << 8 | channel(2);
    }
}

void appendBase64(const std::uint8_t* data, std::size_t size, std::string& out) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Existing text in `out` is kept. The final length is set at once, four characters for every
    // three bytes begun (4 bytes give 8), and the write pointer is taken after the resize, which
    // may move the buffer.
    std::size_t at = out.size();
    out.resize(at + (size + 2) / 3 * 4);
    char* to = out.data() + at;
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        std::uint32_t bits = std::uint32_t(data[i]) << 16 | std::uint32_t(data[i + 1]) << 8 | data[i + 2];
        *to++ = alphabet[bits >> 18];
        *to++ = alphabet[bits >> 12 & 63];
        *to++ = alphabet[bits >> 6 & 63];
        *to++ = alphabet[bits & 63];
    }
    // One or two bytes are left over, and the missing ones count as zero bits. The single byte
    // 0x4D becomes "TQ==", and 0x4D 0x61 becomes "TWE=".
    if (i < size) {
        std::uint32_t bits = std::uint32_t(data[i]) << 16 | (i + 1 < size ? std::uint32_t(data[i + 1]) << 8 : 0);
        *to++ = alphabet[bits >> 18];
        *to++ = alphabet[bits >> 12 & 63];
        *to++ = i + 1 < size ? alphabet[bits >> 6 & 63] : '=';
        *to++ = '=';
    }
}

// Checks everything, enlarges into raw_, deflates into compressed_, then encodes and splits into
// chunks. `out` is first touched by the last call, so a KittyImageError leaves it unchanged. The
// two member buffers are reused from one picture to the next.
void KittyImageWriter::write(const pc::RgbImage& image, int multipleX, int multipleY, int columns, int rows, int id,
                             std::string& out, bool indexed) {
    if (image.width <= 0 || image.height <= 0 || image.pixels.size() != std::size_t(image.width) * image.height)
        throw KittyImageError("no picture to send as a kitty image (" + std::to_string(image.width) + "x" +
                              std::to_string(image.height) + ")");
    // Dividing the limit instead of multiplying the size keeps a huge multiple from overflowing an
    // int. For a width of 320, 4 passes (1280 / 4 = 320) and 5 does not (256).
    if (multipleX < 1 || multipleY < 1 || image.width > kittyLargestWidth / multipleX ||
        image.height > kittyLargestHeight / multipleY)
        throw KittyImageError("a kitty image of " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                              " pixels at " + std::to_string(multipleX) + "x" + std::to_string(multipleY) +
                              " is larger than the " + std::to_string(kittyLargestWidth) + "x" +
                              std::to_string(kittyLargestHeight) + " sent");
    if (id < 1) throw KittyImageError("a kitty image needs an id of 1 or more, not " + std::to_string(id));
    if (columns < 1 || rows < 1 || columns > kittyLargestColumns || rows > kittyLargestRows)
        throw KittyImageError("a kitty image over " + std::to_string(columns) + "x" + std::to_string(rows) +
                              " cells is outside the 1x1 to " + std::to_string(kittyLargestColumns) + "x" +
                              std::to_string(kittyLargestRows) + " it is shown over");
    int width = image.width * multipleX, height = image.height * multipleY;
    std::size_t rowBytes = std::size_t(width) * 3;
    raw_.resize(rowBytes * height);
    // Remembers the last colour looked up, across rows too, so a run of equal pixels costs one
    // palette search. The pair starts out matching, with colour 0 and its own result.
    std::uint32_t lastColour = 0, lastShown = nearestOf240(0);
    for (int y = 0; y < image.height; ++y) {
        std::uint8_t* row = raw_.data() + rowBytes * std::size_t(y) * multipleY;
        std::uint8_t* to = row;
        const std::uint32_t* from = image.pixels.data() + std::size_t(y) * image.width;
        for (int x = 0; x < image.width; ++x) {
            std::uint32_t colour = from[x];
            if (indexed) {
                if (colour != lastColour) {
                    lastColour = colour;
                    lastShown = nearestOf240(colour);
                }
                colour = lastShown;
            }
            std::uint8_t r = std::uint8_t(colour >> 16), g = std::uint8_t(colour >> 8), b = std::uint8_t(colour);
            for (int i = 0; i < multipleX; ++i) {
                *to++ = r;
                *to++ = g;
                *to++ = b;
            }
        }
        // Only the first row of each block is built pixel by pixel; the rows below are copies of
        // it.
        for (int i = 1; i < multipleY; ++i) std::copy(row, row + rowBytes, row + rowBytes * i);
    }
    // compressBound is the worst case, so the buffer cannot be too small. compress2 replaces
    // compressedSize with the length really used, while compressed_ keeps its full size: the code
    // below must go by compressedSize.
    uLongf compressedSize = compressBound(uLong(raw_.size()));
    compressed_.resize(compressedSize);
    int result = compress2(compressed_.data(), &compressedSize, raw_.data(), uLong(raw_.size()), compressionLevel);
    if (result != Z_OK)
        throw KittyImageError(std::string("zlib could not compress a kitty image: ") + zError(result));

    std::string encoded;
    encoded.reserve((compressedSize + 2) / 3 * 4);
    appendBase64(compressed_.data(), compressedSize, encoded);
    // The keys as Chafa's images had them, then the format, the size and the box.
    std::string keys = "a=T,i=" + std::to_string(id) + ",q=2,C=1,f=24,o=z,s=" + std::to_string(width) +
                       ",v=" + std::to_string(height) + ",c=" + std::to_string(columns) + ",r=" + std::to_string(rows);
    appendKittyChunks(keys, encoded, out);
}

// The body runs before the test, so an empty payload still produces one sequence, marked m=0.
void appendKittyChunks(std::string_view keys, std::string_view payload, std::string& out) {
    std::size_t at = 0;
    do {
        // A payload of 10000 goes as 4096, 4096 and 1808. As 4096 is a multiple of 4, no base64
        // group is split between chunks. `last` is worked out before sending, so a payload of
        // exactly 8192 ends with its second chunk and not with an empty third.
        std::size_t size = std::min(kittyChunkBytes, payload.size() - at);
        bool last = at + size == payload.size();
        out += "\x1b_G";
        if (at == 0 && !keys.empty()) {
            out += keys;
            out += ',';
        }
        out += last ? "m=0;" : "m=1;";
        out += payload.substr(at, size);
        out += "\x1b\\";
        at += size;
    } while (at < payload.size());
}

}  // namespace desktop
