// backend_headless.cpp: the machine without a window. The clock is virtual: it moves
// only when the show waits, so a run takes a fraction of its length on the clock
// and repeats exactly. --record and --screenshot take their pictures off its
// scan-out (platform/capture.h).
#include <cstdio>
#include <stdexcept>

#include "platform/backends.h"
#include "platform/capture.h"

namespace pc {

Setup setupFor(const Options& options, bool realTime) {
    Setup setup;
    setup.realTime = realTime;
    setup.paceFree = options.pace == Pace::free;
    setup.seed = options.seed;
    if (options.keyAtSeconds) setup.keyAt = secondsToTicks(*options.keyAtSeconds);
    setup.tracePath = options.tracePath;
    setup.pointingDevice = realTime;
    // A recording holds the console text; the terminal keeps the progress line.
    setup.mirrorConsole = options.recordPath.empty();
    return setup;
}

int runHeadless(const Options& options) {
    Capture capture(options);
    try {
        capture.start();
        powerOn(setupFor(options, false));
    } catch (const CaptureError& error) {
        std::fprintf(stderr, "nocturn: %s\n", error.what());
        return error.exitCode;
    } catch (const std::runtime_error& error) {
        std::fprintf(stderr, "nocturn: %s\n", error.what());
        return 2;
    }
    if (capture.active()) setScanOutSink([&capture](const ScanOut& picture) { capture.onScanOut(picture); });
    int code = runProcess();
    setScanOutSink(nullptr);
    return capture.finish(code);
}

}  // namespace pc
