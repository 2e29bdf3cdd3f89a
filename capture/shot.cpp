// shot.cpp: the picture a screenshot holds.
#include "capture/shot.h"

#include "platform/emulated/colour.h"
#include "platform/emulated/render.h"

namespace capture {

ShotPicture shotPictureOf(const pc::ScanOut& picture) {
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
