// backends.h: the two ways to run the emulated PC.
#pragma once

#include "platform/emulator.h"
#include "platform/options.h"

namespace pc {

// The machine's setup for a command line.
Setup setupFor(const Options& options, bool realTime);
// No window, virtual clock. Returns the exit code.
int runHeadless(const Options& options);
// An SDL2 window, real-time clock. Returns the exit code.
int runWindow(const Options& options);

}  // namespace pc
