// colour.h: the one conversion from the DAC's 6-bit components to 8-bit colour.
// Every backend and every capture goes through it.
#pragma once

#include <cstdint>

namespace pc {

// 0 -> 0, 63 -> 255, spreading the top bits into the low ones as a VGA's DAC does.
constexpr std::uint8_t dacTo8(std::uint8_t component) {
    return std::uint8_t((component << 2) | (component >> 4));
}

}  // namespace pc
