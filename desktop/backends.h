// backends.h: the native program's three ways to run the emulated PC.
#pragma once

#include "host/options.h"

namespace desktop {

// No window, virtual clock. Returns the exit code.
int runHeadless(const host::Options& options);
// An SDL2 window, real-time clock. Returns the exit code.
int runWindow(const host::Options& options);
// The terminal it was started from, real-time clock. Returns the exit code.
int runTerminal(const host::Options& options);

}  // namespace desktop
