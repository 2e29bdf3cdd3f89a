// live.h: a live run of the native program (the window, the terminal): the live
// runner (player/live.h) with the --screenshot requests as its outputs, and the
// start-up errors said the same way for both.
#pragma once

#include "capture/capture.h"
#include "host/options.h"
#include "player/live.h"

namespace desktop {

class DesktopRun : private player::LiveOutputs {
public:
    explicit DesktopRun(const host::Options& options) : options_(options), screenshots_(options.screenshots) {}
    // Before the show: whether every output can be written. Returns 0, or the exit
    // code after saying why not.
    int checkOutputs();
    // Powers the machine on with the options on the real-time clock. Returns 0, or the
    // exit code after saying why not.
    int powerOn();
    player::LiveRunner& runner() { return runner_; }

private:
    void scanOut(const pc::ScanOut& picture) override { screenshots_.onScanOut(picture); }
    void ended(std::int64_t exitTicks, std::int64_t lastRefresh) override;
    bool finish(std::int64_t exitTicks) override { return screenshots_.finish(exitTicks); }

    const host::Options& options_;
    capture::Screenshots screenshots_;
    player::LiveRunner runner_{this};
};

}  // namespace desktop
