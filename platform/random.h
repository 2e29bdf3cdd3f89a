// random.h: the runtime's rand, the C standard's portable example, for both machines:
// the same seed gives the same draws, 0 to 32767, on the emulated PC and on DOS.
#pragma once

#include <cstdint>

inline int portableRandom(std::uint32_t& state) {
    state = state * 1103515245u + 12345u;
    return int((state >> 16) & 0x7FFF);
}
