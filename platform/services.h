// services.h: what the scene routines and the fades take from the driver: the key
// test, the farewell and the delay. It sits below the effects and the display, which
// include it, and reaches the machine only; the farewell itself is in farewell.cpp.
#pragma once

#include <cstdint>

#include "platform/machine.h"

// Nonzero when a keystroke is waiting; never blocks and never reads it. Called by the
// frame loops of the scenes and by the scene routines of the twist and the plasmas.
inline std::int16_t keyPressed() {
    return dosKeyWaiting() ? 1 : 0;
}

// Waits that many milliseconds. Called by the driver's hold times and by the fades.
inline void delayMs(std::uint16_t milliseconds) {
    dosDelay(milliseconds);
}

// The farewell: fast fade, text mode, credits, buffers released, exit code 0. Called
// at the end of the scenes and at every key test that finds a keystroke.
[[noreturn]] void exitShow();
