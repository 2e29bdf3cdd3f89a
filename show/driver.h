// driver.h: the show's entry, its timeline, the key test and the farewell.
#pragma once

#include <cstdint>

// The caption texts the driver hands to drawText.
extern const char presentsText[];
extern const char titleText[];
extern const char scrollText[];
extern const char greetingsText[];
extern const char endText[];

// Obtains backBuffer, workBuffer and extraBuffer (zero-filled); runs before runShow.
void allocateBuffers();
// The show: text screen, seventeen scenes, farewell. Never returns.
[[noreturn]] void runShow();
// Nonzero when a keystroke is waiting; never blocks and never reads it.
std::int16_t keyPressed();
// The farewell: fast fade, text mode, credits, buffers released, exit code 0.
[[noreturn]] void exitShow();
// Seeds the pseudo-random generator from the calendar clock's low 16 bits.
void seedRandom();
// Waits that many milliseconds.
void delayMs(std::uint16_t milliseconds);
