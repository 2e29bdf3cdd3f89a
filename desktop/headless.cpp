// headless.cpp: the machine without a window. The clock is virtual: it moves
// only when the show waits, so a run takes a fraction of its length on the clock
// and repeats exactly. --record and --screenshot take their pictures off its
// scan-out (capture/capture.h).
#include <stdexcept>

#include "capture/capture.h"
#include "capture/message.h"
#include "desktop/backends.h"
#include "timeline/run.h"

namespace desktop {

int runHeadless(const host::Options& options) {
    capture::Capture capture(options.screenshots, options.recordPath, options.recordFps);
    try {
        capture.start();
        timeline::powerOn(host::setupFor(options, false));
    } catch (const capture::CaptureError& error) {
        capture::reportError(error.what());
        return error.exitCode;
    } catch (const std::runtime_error& error) {
        capture::reportError(error.what());
        return 2;
    }
    if (capture.active()) pc::setScanOutSink([&capture](const pc::ScanOut& picture) { capture.onScanOut(picture); });
    int code = timeline::runProcess();
    pc::setScanOutSink(nullptr);
    return capture.finish(code);
}

}  // namespace desktop
