// fades.cpp: the three palette fades.
//
// Each of the 64 steps waits first, then reads every DAC entry back, moves each of
// its components one step and writes it back before the next entry is read. Going
// down, the floor is 1, not 0: a component of 0 stays 0, every other ends at 1.
#include "display/fades.h"

#include <cstdint>

#include "display/video.h"
#include "platform/services.h"

namespace {

constexpr int fadeSteps = 64;

std::uint8_t stepDown(std::uint8_t component) {
    return component > 1 ? std::uint8_t(component - 1) : component;
}

std::uint8_t stepUp(std::uint8_t component) {
    return component < 63 ? std::uint8_t(component + 1) : component;
}

void fade(std::uint16_t waitMs, std::uint8_t (*step)(std::uint8_t)) {
    for (int s = 0; s < fadeSteps; ++s) {
        delayMs(waitMs);
        for (int entry = 0; entry < 256; ++entry) {
            std::uint8_t red, green, blue;
            readDacEntry(std::uint8_t(entry), red, green, blue);
            writeDacEntry(std::uint8_t(entry), step(red), step(green), step(blue));
        }
    }
}

}  // namespace

void fadeOutSlow() {
    fade(50, stepDown);
}

void fadeOutFast() {
    fade(5, stepDown);
}

void fadeUp() {
    fade(5, stepUp);
}
