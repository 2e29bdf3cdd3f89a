// backends.h: the native program's three ways to run the emulated PC.
#pragma once

#include "host/options.h"

namespace pc {

// No window, virtual clock. Returns the exit code.
int runHeadless(const Options& options);
// An SDL2 window, real-time clock. Returns the exit code.
int runWindow(const Options& options);
// The terminal it was started from, real-time clock. Returns the exit code.
int runTerminal(const Options& options);

// The Ctrl+C presses at the terminal so far (main.cpp's signal handler counts them).
int terminalInterrupts();

}  // namespace pc
