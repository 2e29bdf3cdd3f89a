// live.cpp: the emulated PC playing on the real-time clock on a thread of its own.
#include "desktop/live.h"

#include "capture/message.h"
#include "platform/emulated/render.h"

namespace pc {

int checkScreenshots(Screenshots& screenshots) {
    try {
        screenshots.createOutputs();
    } catch (const CaptureError& error) {
        reportError(error.what());
        return error.exitCode;
    }
    return 0;
}

void LatestPicture::put(const ScanOut& picture) {
    // Pictures on the way to a seek's moment are for the captures only.
    if (picture.replay) return;
    std::lock_guard<std::mutex> hold(lock_);
    latest_ = picture;
    ++sequence_;
}

bool LatestPicture::takeChanged(ScanOut& shown) {
    std::lock_guard<std::mutex> hold(lock_);
    if (takenOnce_ && sequence_ == takenSequence_) return false;
    takenSequence_ = sequence_;
    bool changed = !takenOnce_ || !samePicture(latest_, shown);
    takenOnce_ = true;
    // The information follows every refresh, even one that changes no pixel.
    shown.refresh = latest_.refresh;
    shown.presents = latest_.presents;
    if (changed) shown = latest_;
    return changed;
}

LiveMachine::LiveMachine(Screenshots& screenshots) : screenshots_(screenshots), latest_(currentPicture()) {
    setScanOutSink([this](const ScanOut& picture) {
        screenshots_.onScanOut(picture);
        lastRefresh_ = picture.refresh;
        latest_.put(picture);
    });
    thread_ = std::thread([this] {
        exitCode_ = runProcess();
        exitTicks_ = now();
        finished_ = true;
    });
}

LiveMachine::~LiveMachine() {
    if (thread_.joinable()) {
        thread_.join();
        setScanOutSink(nullptr);
    }
}

int LiveMachine::finish() {
    thread_.join();
    setScanOutSink(nullptr);
    int code = exitCode_;
    if (code == 0) {
        scanOutFinalPicture(exitTicks_, lastRefresh_, [&](const ScanOut& picture) { screenshots_.onScanOut(picture); });
        if (!screenshots_.finish(exitTicks_)) code = 1;
    }
    return code;
}

}  // namespace pc
