// sharp_scale.h: the window's sharp scaling, done on the CPU.
//
// A picture is shown at any size as if it were first enlarged by whole factors with
// nearest-neighbour sampling (factor = the smallest that covers the target) and that
// enlargement were then sampled linearly at the target's pixel centres, the way a GPU's
// linear filter does it (edges clamped, weights in 1/256). Pixels inside one source
// pixel's block stay that pixel's colour; only target pixels that straddle the border
// of two blocks blend them.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/render.h"

namespace host {

class SharpScaler {
public:
    // Writes `image` scaled to width x height into `out`, rows `pitch` bytes apart.
    void scale(const pc::RgbImage& image, int width, int height, std::uint8_t* out, int pitch);

    // One target pixel's samples along an axis: source index and the weight of the
    // next source pixel (0: the first alone).
    struct Tap {
        int source;
        int weight;
    };
    // The taps of `target` pixels over `source` pixels.
    static std::vector<Tap> taps(int source, int target);

private:
    std::vector<Tap> columns_, rows_;
    struct Widened {
        int source = -1;
        std::vector<std::uint32_t> pixels;
    };
    Widened widened_[2];
    int sourceWidth_ = 0, sourceHeight_ = 0, width_ = 0, height_ = 0;
};

}  // namespace host
