// logo.cpp: the logo scene and the half-tone logo.
//
// Both draw the 160x100 logoPicture doubled over the whole of backBuffer and present
// it: showLogo fills every 2x2 block, showLogoHalftone only its pixels with x + y
// even, leaving the checkerboard's other half as it was. Neither keeps any state,
// touches the other buffers or the spare byte, or changes the palette.
#include "effects/logo.h"

#include "display/video.h"

namespace {

constexpr int logoWidth = 160;
constexpr int logoHeight = 100;

// Each picture pixel to the top-left and bottom-right pixel of its 2x2 block, and
// with `wholeBlock` to the other two as well.
void drawLogo(bool wholeBlock) {
    std::uint8_t* pixels = *backBuffer;
    for (int sy = 0; sy < logoHeight; ++sy) {
        for (int sx = 0; sx < logoWidth; ++sx) {
            const std::uint8_t v = logoPicture[sy * logoWidth + sx];
            std::uint8_t* block = pixels + 2 * sy * screenWidth + 2 * sx;
            block[0] = v;
            block[screenWidth + 1] = v;
            if (wholeBlock) {
                block[1] = v;
                block[screenWidth] = v;
            }
        }
    }
}

}  // namespace

void showLogo() {
    drawLogo(true);
    presentFrame();
}

void showLogoHalftone() {
    drawLogo(false);
    presentFrame();
}
