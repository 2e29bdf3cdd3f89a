// terminal_unavailable.cpp: --terminal in a build without Chafa.
#include "capture/message.h"
#include "desktop/backends.h"

namespace desktop {

int runTerminal(const host::Options&) {
    capture::reportError("--terminal is not available: this build has no Chafa (libchafa-dev). Run with --headless, or "
                "in a window.");
    return 2;
}

}  // namespace desktop
