// backend_headless.cpp: the machine without a window. The clock is virtual: it moves
// only when the show waits, so a run takes a fraction of its length on the clock
// and repeats exactly.
#include <cstdio>
#include <stdexcept>

#include "platform/backends.h"

namespace pc {

Setup setupFor(const Options& options, bool realTime) {
    Setup setup;
    setup.realTime = realTime;
    setup.paceFree = options.pace == Pace::free;
    setup.seed = options.seed;
    if (options.keyAtSeconds) setup.keyAt = std::int64_t(*options.keyAtSeconds * double(ticksPerSecond) + 0.5);
    setup.tracePath = options.tracePath;
    setup.pointingDevice = realTime;
    return setup;
}

int runHeadless(const Options& options) {
    try {
        powerOn(setupFor(options, false));
    } catch (const std::runtime_error& error) {
        std::fprintf(stderr, "nocturn: %s\n", error.what());
        return 2;
    }
    return runProcess();
}

}  // namespace pc
