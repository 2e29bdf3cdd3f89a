// fire_rule.h: what the fire's two passes share (fire.cpp, and the 32-bit form in
// fire32.cpp): its rows, its floor and its step as a table. For those two files only.
#pragma once

#include <cstdint>

#include "display/video.h"

constexpr int seedRowLow = 198;   // the bottom seed row, the pass's first source row
constexpr int seedRowHigh = 197;
constexpr int floorValue = 32;    // the fire never writes below 32
constexpr std::uint32_t floorBytes = 0x20202020u;  // four pixels at the floor
constexpr int fireGroups = screenWidth / 4;        // groups of four pixels in a row

typedef std::uint32_t __attribute__((may_alias, aligned(1))) FourPixels;

// max((s >> 3) - 1, 32) for every sum of seven neighbours and the carried value.
struct FireStepTable {
    std::uint8_t values[7 * 255 + 255 + 1];
    FireStepTable() {
        for (int s = 0; s < int(sizeof values); ++s) {
            int value = (s >> 3) - 1;
            values[s] = std::uint8_t(value > floorValue ? value : floorValue);
        }
    }
};
extern const FireStepTable fireStepTable;  // fire.cpp
