// live.cpp: a live run of the native program.
#include "desktop/live.h"

#include "capture/message.h"

namespace pc {

int DesktopRun::checkOutputs() {
    try {
        screenshots_.createOutputs();
    } catch (const CaptureError& error) {
        reportError(error.what());
        return error.exitCode;
    }
    return 0;
}

int DesktopRun::powerOn() {
    std::string why;
    int code = LiveRunner::powerOn(setupFor(options_, true), why);
    if (code) reportError(why);
    return code;
}

void DesktopRun::ended(std::int64_t exitTicks, std::int64_t lastRefresh) {
    scanOutFinalPicture(exitTicks, lastRefresh, [this](const ScanOut& picture) { screenshots_.onScanOut(picture); });
}

}  // namespace pc
