// terminal_unavailable.cpp: --terminal in a build without Chafa.
#include <cstdio>

#include "desktop/backends.h"

namespace pc {

int runTerminal(const Options&) {
    std::fprintf(stderr,
                 "nocturn: --terminal is not available: this build has no Chafa (libchafa-dev). Run with "
                 "--headless, or in a window.\n");
    return 2;
}

}  // namespace pc
