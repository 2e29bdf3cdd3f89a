// terminal_unavailable.cpp: --terminal in a build without Chafa.
#include "capture/message.h"
#include "desktop/backends.h"

namespace pc {

int runTerminal(const Options&) {
    reportError("--terminal is not available: this build has no Chafa (libchafa-dev). Run with --headless, or "
                "in a window.");
    return 2;
}

}  // namespace pc
