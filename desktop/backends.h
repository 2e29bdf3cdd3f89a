// backends.h: the native program's two ways to run the emulated PC.
#pragma once

#include "desktop/options.h"

namespace pc {

// No window, virtual clock. Returns the exit code.
int runHeadless(const Options& options);
// An SDL2 window, real-time clock. Returns the exit code.
int runWindow(const Options& options);

}  // namespace pc
