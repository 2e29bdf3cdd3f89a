// sharp_scale.cpp: the window's sharp scaling on the CPU (see sharp_scale.h).
#include "host/sharp_scale.h"

#include <algorithm>
#include <cstring>

namespace host {
namespace {

// a and b mixed, b weighing weight/256, each of the four bytes on its own, rounded.
inline std::uint32_t blend(std::uint32_t a, std::uint32_t b, std::uint32_t weight) {
    const std::uint32_t keep = 256 - weight;
    std::uint32_t redBlue = ((a & 0x00FF00FFu) * keep + (b & 0x00FF00FFu) * weight + 0x00800080u) >> 8;
    std::uint32_t alphaGreen = ((a >> 8) & 0x00FF00FFu) * keep + ((b >> 8) & 0x00FF00FFu) * weight + 0x00800080u;
    return (redBlue & 0x00FF00FFu) | (alphaGreen & 0xFF00FF00u);
}

}  // namespace

std::vector<SharpScaler::Tap> SharpScaler::taps(int source, int target) {
    std::vector<Tap> result(std::size_t(std::max(target, 0)));
    if (source <= 0 || target <= 0) return result;
    const std::int64_t factor = std::max<std::int64_t>(1, (target + source - 1) / source);
    const std::int64_t enlarged = source * factor;
    for (int i = 0; i < target; ++i) {
        // The centre of target pixel i in the enlargement's texels, less half a texel:
        // (2i + 1) * enlarged / (2 * target) - 1/2, never below 0 since enlarged >= target.
        const std::int64_t numerator = (2 * std::int64_t(i) + 1) * enlarged - target;
        const std::int64_t denominator = 2 * std::int64_t(target);
        const std::int64_t texel = numerator / denominator;
        const std::int64_t next = std::min(texel + 1, enlarged - 1);
        const int first = int(texel / factor);
        const int weight = next / factor == first ? 0 : int(((numerator % denominator) * 512 + denominator) / (2 * denominator));
        result[std::size_t(i)] = Tap{first, weight};
    }
    return result;
}

void SharpScaler::scale(const pc::RgbImage& image, int width, int height, std::uint8_t* out, int pitch) {
    if (image.width != sourceWidth_ || image.height != sourceHeight_ || width != width_ || height != height_) {
        columns_ = taps(image.width, width);
        rows_ = taps(image.height, height);
        sourceWidth_ = image.width;
        sourceHeight_ = image.height;
        width_ = width;
        height_ = height;
    }
    auto row = [&](int y) { return reinterpret_cast<std::uint32_t*>(out + std::size_t(y) * pitch); };
    // One source row across the target's width.
    auto widen = [&](int sourceRow, std::uint32_t* target) {
        const std::uint32_t* in = image.pixels.data() + std::size_t(sourceRow) * image.width;
        for (int x = 0; x < width; ++x) {
            const Tap tap = columns_[std::size_t(x)];
            target[x] = tap.weight ? blend(in[tap.source], in[tap.source + 1], std::uint32_t(tap.weight))
                                   : in[tap.source];
        }
    };
    // Widened source rows, the two last needed: rows go down the target in order, and
    // a blended target row needs a source row and the one below it.
    for (auto& slot : widened_) {
        slot.pixels.resize(std::size_t(width));
        slot.source = -1;
    }
    auto widened = [&](int sourceRow) -> const std::uint32_t* {
        for (auto& slot : widened_)
            if (slot.source == sourceRow) return slot.pixels.data();
        auto& oldest = widened_[0].source < widened_[1].source ? widened_[0] : widened_[1];
        widen(sourceRow, oldest.pixels.data());
        oldest.source = sourceRow;
        return oldest.pixels.data();
    };
    const std::size_t rowBytes = std::size_t(width) * 4;
    for (int y = 0; y < height; ++y) {
        const Tap tap = rows_[std::size_t(y)];
        std::uint32_t* target = row(y);
        const std::uint32_t* first = widened(tap.source);
        if (tap.weight == 0) {
            std::memcpy(target, first, rowBytes);
        } else {
            const std::uint32_t* second = widened(tap.source + 1);
            for (int x = 0; x < width; ++x) target[x] = blend(first[x], second[x], std::uint32_t(tap.weight));
        }
    }
}

}  // namespace host
