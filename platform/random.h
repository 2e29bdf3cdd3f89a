// random.h: the runtime's rand, the C standard's portable example, for both machines:
// the same seed gives the same draws, 0 to 32767, on the emulated PC and on DOS.
#pragma once

#include <cstdint>

inline int portableRandom(std::uint32_t& state) {
    state = state * 1103515245u + 12345u;
    return int((state >> 16) & 0x7FFF);
}

// The next `count` draws, the same as `count` calls of portableRandom. Four states a
// step apart go four steps at a time (state * a^4 + c * (a^3 + a^2 + a + 1)): four
// products side by side instead of one chain of them.
inline void portableRandomDraws(std::uint32_t& state, std::int16_t* draws, int count) {
    constexpr std::uint32_t a = 1103515245u, c = 12345u;
    constexpr std::uint32_t a4 = a * a * a * a, c4 = c * (a * a * a + a * a + a + 1);
    int i = 0;
#if defined(__i386__)
    // A 32-bit x86 has no ILP for the four states' products (a 486 none, a Pentium's
    // imul does not pair), but pays for 16-bit stores (a 66h prefix each): one state,
    // two draws stored as one dword.
    std::uint32_t s = state;
    for (; i + 2 <= count; i += 2) {
        s = s * a + c;
        const std::uint32_t low = (s >> 16) & 0x7FFF;
        s = s * a + c;
        const std::uint32_t pair = low | (s & 0x7FFF0000u);
        __builtin_memcpy(draws + i, &pair, 4);
    }
    state = s;
    if (false)
#endif
    if (count >= 4) {
        std::uint32_t s0 = state * a + c;
        std::uint32_t s1 = s0 * a + c, s2 = s1 * a + c, s3 = s2 * a + c;
        for (;;) {
            draws[i] = std::int16_t((s0 >> 16) & 0x7FFF);
            draws[i + 1] = std::int16_t((s1 >> 16) & 0x7FFF);
            draws[i + 2] = std::int16_t((s2 >> 16) & 0x7FFF);
            draws[i + 3] = std::int16_t((s3 >> 16) & 0x7FFF);
            i += 4;
            if (i + 4 > count) break;
            s0 = s0 * a4 + c4;
            s1 = s1 * a4 + c4;
            s2 = s2 * a4 + c4;
            s3 = s3 * a4 + c4;
        }
        state = s3;
    }
    for (; i < count; ++i) draws[i] = std::int16_t(portableRandom(state));
}
