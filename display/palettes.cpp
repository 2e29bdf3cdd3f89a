// palettes.cpp: plasmaPalette, a triangle of blues: blue rises from 0 at entry 0 to 63
// at 128, then falls to 0 at 255; red and green are 0. (showPalette is baked from
// assets/showPalette.txt.)
#include "display/palettes.h"

#include <array>

namespace {

constexpr std::array<std::uint8_t, 768> makePlasmaPalette() {
    std::array<std::uint8_t, 768> table{};
    for (int i = 0; i < 256; ++i) {
        int blue = i <= 128 ? 63 * i / 128 : (256 - i) / 2;
        table[i * 3 + 2] = std::uint8_t(blue);
    }
    return table;
}

constexpr std::array<std::uint8_t, 768> plasmaTable = makePlasmaPalette();

}  // namespace

const Palette plasmaPalette = {
#define E(i) plasmaTable[i]
#define E8(i) E(i), E(i + 1), E(i + 2), E(i + 3), E(i + 4), E(i + 5), E(i + 6), E(i + 7)
#define E64(i) E8(i), E8(i + 8), E8(i + 16), E8(i + 24), E8(i + 32), E8(i + 40), E8(i + 48), E8(i + 56)
    E64(0), E64(64), E64(128), E64(192), E64(256), E64(320), E64(384), E64(448),
    E64(512), E64(576), E64(640), E64(704),
#undef E64
#undef E8
#undef E
};
