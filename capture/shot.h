// shot.h: a scanned-out picture as a screenshot holds it, in one of two forms.
// Exact: in graphics mode the 320x200 indices of video memory with the DAC as an 8-bit
// palette, on the text screen the 720x400 RGB picture (9-dot cells, as a VGA draws
// them); both stretch to 4:3 only through their pHYs chunk. As seen: the 4:3 picture a
// screen shows, 1600x1200 with square pixels: in graphics mode each pixel 5 wide and 6
// high, still indexed; the text screen (720x400 has no whole-number 4:3 enlargement
// short of 14400x10800) 3 times in height and across by nearest neighbour, 2 or 3
// pixels a dot, no colour mixed. The PNG writer (png.cpp) and the page's screenshot
// take it from here, so both write the same picture.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pc/emulator.h"
#include "pc/render.h"

namespace capture {

struct ShotPicture {
    int width = 0;
    int height = 0;
    bool indexed = false;
    bool screenAspect = true;                 // the pixels of a 4:3 screen, not square ones
    std::vector<std::uint8_t> bytes;          // rows of `width` indices or RGB triples
    std::array<std::uint8_t, 768> palette{};  // indexed: red, green, blue of entries 0 to 255
};

enum class ShotForm { exact, seen };
constexpr int seenShotWidth = 1600;
constexpr int seenShotHeight = 1200;

ShotPicture shotPictureOf(const pc::ScanOut& picture, ShotForm form = ShotForm::exact);
// Any true-colour picture (0xFFRRGGBB pixels), with square pixels.
ShotPicture shotPictureOf(const pc::RgbImage& image);

}  // namespace capture
