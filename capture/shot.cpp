// shot.cpp: the picture a screenshot holds.
#include "capture/shot.h"

#include <algorithm>

#include "pc/colour.h"
#include "pc/render.h"

namespace capture {

namespace {

// The 320x200 indices, each 5 wide and 6 high.
ShotPicture seenGraphics(const ShotPicture& exact) {
    ShotPicture shot = exact;
    shot.width = seenShotWidth;
    shot.height = seenShotHeight;
    shot.screenAspect = false;
    constexpr int across = seenShotWidth / 320, down = seenShotHeight / 200;
    static_assert(across * 320 == seenShotWidth && down * 200 == seenShotHeight && seenShotWidth * 3 == seenShotHeight * 4);
    shot.bytes.resize(std::size_t(seenShotWidth) * seenShotHeight);
    for (int y = 0; y < 200; ++y) {
        std::uint8_t* row = &shot.bytes[std::size_t(y) * down * seenShotWidth];
        for (int x = 0; x < 320; ++x)
            for (int i = 0; i < across; ++i) row[x * across + i] = exact.bytes[std::size_t(y) * 320 + x];
        for (int i = 1; i < down; ++i) std::copy(row, row + seenShotWidth, row + std::size_t(i) * seenShotWidth);
    }
    return shot;
}

// The text screen's picture at 1600x1200: each row 3 times (1200 lines from 400), and
// across each column of the picture taken by the target pixels whose centres fall in
// it (nearest neighbour: 720 or 640 columns go into 1600 by no whole factor, so some
// dots are a pixel wider than others, but no colour is mixed).
ShotPicture seenText(const pc::ScanOut& picture) {
    pc::RgbImage image;
    pc::renderPicture(picture, image);
    pc::RgbImage seen;
    seen.width = seenShotWidth;
    seen.height = seenShotHeight;
    seen.pixels.resize(std::size_t(seenShotWidth) * seenShotHeight);
    for (int y = 0; y < seenShotHeight; ++y) {
        const std::uint32_t* row = &image.pixels[std::size_t(y * image.height / seenShotHeight) * image.width];
        for (int x = 0; x < seenShotWidth; ++x)
            seen.pixels[std::size_t(y) * seenShotWidth + x] = row[(2 * x + 1) * image.width / (2 * seenShotWidth)];
    }
    return shotPictureOf(seen);
}

}  // namespace

ShotPicture shotPictureOf(const pc::ScanOut& picture, ShotForm form) {
    if (form == ShotForm::seen) {
        if (picture.mode != 0x13) return seenText(picture);
        return seenGraphics(shotPictureOf(picture, ShotForm::exact));
    }
    ShotPicture shot;
    if (picture.mode == 0x13) {
        shot.width = 320;
        shot.height = 200;
        shot.indexed = true;
        shot.bytes.assign(picture.vram.begin(), picture.vram.end());
        for (int i = 0; i < 768; ++i) shot.palette[i] = pc::dacTo8(picture.dac[i]);
        return shot;
    }
    pc::RgbImage image;
    pc::renderPicture(picture, image);
    shot = shotPictureOf(image);
    shot.screenAspect = true;
    return shot;
}

ShotPicture shotPictureOf(const pc::RgbImage& image) {
    ShotPicture shot;
    shot.width = image.width;
    shot.height = image.height;
    shot.screenAspect = false;
    shot.bytes.resize(image.pixels.size() * 3);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        shot.bytes[i * 3 + 0] = std::uint8_t(image.pixels[i] >> 16);
        shot.bytes[i * 3 + 1] = std::uint8_t(image.pixels[i] >> 8);
        shot.bytes[i * 3 + 2] = std::uint8_t(image.pixels[i]);
    }
    return shot;
}

}  // namespace capture
