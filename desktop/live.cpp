// live.cpp: a live run of the native program.
#include "desktop/live.h"

#include "capture/message.h"

namespace desktop {

// Only a CaptureError turns into an exit code here; any other exception passes on to the caller.
int DesktopRun::checkOutputs() {
    try {
        screenshots_.createOutputs();
    } catch (const capture::CaptureError& error) {
        capture::reportError(error.what());
        return error.exitCode;
    }
    return 0;
}

int DesktopRun::powerOn() {
    std::string why;
    // A failure comes back as a nonzero code with its text in why, so why is reported only then.
    int code = player::LiveRunner::powerOn(host::setupFor(options_, true), why);
    if (code) capture::reportError(why);
    return code;
}

// Sends the closing picture through the same onScanOut as pictures from the running show, so
// screenshots_ handles both alike.
void DesktopRun::ended(std::int64_t exitTicks, std::int64_t lastRefresh) {
    capture::scanOutFinalPicture(exitTicks, lastRefresh,
                                 [this](const pc::ScanOut& picture) { screenshots_.onScanOut(picture); });
}

}  // namespace desktop
