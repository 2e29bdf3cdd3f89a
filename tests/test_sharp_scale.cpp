// test_sharp_scale.cpp: the window's sharp scaling against the two passes it stands
// for: the picture enlarged by whole factors (nearest), then sampled linearly at the
// target's pixel centres with clamped edges, computed here literally in floating point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/sharp_scale.h"

namespace {

// The enlargement, then a linear filter, one target pixel's channel at a time.
std::vector<std::uint32_t> twoPasses(const pc::RgbImage& image, int width, int height) {
    const int factorX = std::max(1, (width + image.width - 1) / image.width);
    const int factorY = std::max(1, (height + image.height - 1) / image.height);
    const int enlargedWidth = image.width * factorX, enlargedHeight = image.height * factorY;
    auto texel = [&](int x, int y) {
        x = std::clamp(x, 0, enlargedWidth - 1);
        y = std::clamp(y, 0, enlargedHeight - 1);
        return image.pixels[std::size_t(y / factorY) * image.width + x / factorX];
    };
    std::vector<std::uint32_t> out(std::size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double u = (x + 0.5) * enlargedWidth / width - 0.5, v = (y + 0.5) * enlargedHeight / height - 0.5;
            int u0 = int(std::floor(u)), v0 = int(std::floor(v));
            double fu = u - u0, fv = v - v0;
            std::uint32_t pixel = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                auto c = [&](int tx, int ty) { return double((texel(tx, ty) >> shift) & 0xFF); };
                double top = c(u0, v0) * (1 - fu) + c(u0 + 1, v0) * fu;
                double bottom = c(u0, v0 + 1) * (1 - fu) + c(u0 + 1, v0 + 1) * fu;
                pixel |= std::uint32_t(std::lround(top * (1 - fv) + bottom * fv)) << shift;
            }
            out[std::size_t(y) * width + x] = pixel;
        }
    return out;
}

struct Case {
    int sourceWidth, sourceHeight, width, height;
};

class SharpScale : public ::testing::TestWithParam<Case> {};

// The CPU's weights are in 1/256, so a channel may differ from the exact blend by one;
// a pixel of a block's inside must be the block's colour exactly.
TEST_P(SharpScale, MatchesTheEnlargementSampledLinearly) {
    const Case c = GetParam();
    pc::RgbImage image{c.sourceWidth, c.sourceHeight, {}};
    std::mt19937 random(std::uint32_t(c.width * 7919 + c.height));
    for (int i = 0; i < c.sourceWidth * c.sourceHeight; ++i) image.pixels.push_back(0xFF000000u | (random() & 0xFFFFFF));
    const int pitch = c.width * 4 + 12;  // rows further apart than the picture is wide
    std::vector<std::uint8_t> out(std::size_t(pitch) * c.height, 0xAB);
    host::SharpScaler scaler;
    scaler.scale(image, c.width, c.height, out.data(), pitch);
    const std::vector<std::uint32_t> expected = twoPasses(image, c.width, c.height);
    int exact = 0;
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            std::uint32_t got;
            std::memcpy(&got, out.data() + std::size_t(y) * pitch + std::size_t(x) * 4, 4);
            const std::uint32_t want = expected[std::size_t(y) * c.width + x];
            exact += got == want;
            for (int shift = 0; shift < 32; shift += 8)
                ASSERT_LE(std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)), 1)
                    << "pixel (" << x << ", " << y << ")";
        }
        for (int k = c.width * 4; k < pitch; ++k) ASSERT_EQ(out[std::size_t(y) * pitch + k], 0xAB) << "row " << y;
    }
    EXPECT_GT(exact, c.width * c.height / 2);  // most pixels lie inside one block
}

INSTANTIATE_TEST_SUITE_P(Sizes, SharpScale,
                         ::testing::Values(Case{320, 200, 960, 720},   // the default window
                                           Case{320, 200, 640, 400},   // a whole fit: nearest alone
                                           Case{640, 400, 960, 720},   // the text screen
                                           Case{320, 200, 1440, 1080}, // fullscreen 1920x1080
                                           Case{7, 5, 23, 17},         // odd sizes, blends everywhere
                                           Case{7, 5, 5, 3},           // smaller than the picture
                                           Case{7, 5, 1, 1}),
                         // Named by the sizes: "320x200To960x720".
                         [](const ::testing::TestParamInfo<Case>& info) {
                             const Case& c = info.param;
                             return std::to_string(c.sourceWidth) + "x" + std::to_string(c.sourceHeight) + "To" +
                                    std::to_string(c.width) + "x" + std::to_string(c.height);
                         });

// A whole fit is the nearest-neighbour enlargement: no pixel is blended.
TEST(SharpScaleTaps, WholeFactorsBlendNothing) {
    for (int factor = 1; factor <= 5; ++factor)
        for (const host::SharpScaler::Tap& tap : host::SharpScaler::taps(7, 7 * factor)) EXPECT_EQ(tap.weight, 0);
}

}  // namespace
