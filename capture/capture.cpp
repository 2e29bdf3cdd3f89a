// capture.cpp: what every capture shares (the moments of the clock, the final
// picture's second) and the capture of a headless run: the video, the screenshots
// and the progress line together.
#include "capture/capture.h"

#include <cmath>
#include <cstdio>

#include "capture/message.h"

namespace capture {

// Fetches the picture once and changes just its refresh number, so the sink gets the same content
// each time. Counting from lastRefresh + 1 means no refresh is delivered twice; with lastRefresh
// -1 it begins at refresh 0. If the next refresh already lies past the hold, the sink isn't
// called.
void scanOutFinalPicture(std::int64_t exitTicks, std::int64_t lastRefresh, const ScanOutSink& sink,
                         std::int64_t hold) {
    pc::ScanOut picture = pc::currentPicture();
    for (std::int64_t k = lastRefresh + 1; pc::scanOutTime(k) <= exitTicks + hold; ++k) {
        picture.refresh = k;
        sink(picture);
    }
}

// ---- Capture --------------------------------------------------------------------------------

namespace {

// The seconds are padded to five characters: 125.5 gives 2 minutes and a rest of 5.5, so
// "2:05.50".
std::string minutesAndSeconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%d:%05.2f", int(seconds / 60), seconds - 60 * int(seconds / 60));
    return text;
}

}  // namespace

Capture::Capture(std::vector<Screenshot> screenshots, const std::string& recordPath, int recordFps)
    : screenshots_(std::move(screenshots)) {
    // A null video_ means no recording; the other methods test it for that.
    if (!recordPath.empty()) video_ = std::make_unique<VideoRecorder>(recordPath, recordFps);
}

Capture::~Capture() = default;

void Capture::start() {
    // Created before the encoder starts, so an output that can't be made throws while no child
    // process is running.
    screenshots_.createOutputs();
    if (!video_) return;
    video_->start();
    if (ProgressLine::wanted()) progress_ = std::make_unique<ProgressLine>();
}

void Capture::onScanOut(const pc::ScanOut& picture) {
    // finish() goes on from the refresh after this one.
    lastRefresh_ = picture.refresh;
    screenshots_.onScanOut(picture);
    if (!video_) return;
    video_->onScanOut(picture);
    if (progress_) progress_->update(picture, video_->framesSent());
}

int Capture::finish(int processCode) {
    if (!active()) return processCode;
    // Ends the progress line before the message is printed, and turns the error into the exit code
    // to return.
    auto failed = [this](const CaptureError& error) {
        if (progress_) progress_->finish("");
        reportError(error.what());
        return error.exitCode;
    };
    // Comes before the processCode test, so an error thrown here sets the message and exit code
    // instead of the general report below.
    try {
        // An encoder that took no frames for the stall bound ended the run.
        if (video_ && video_->stalled()) video_->finish();
    } catch (const CaptureError& error) {
        return failed(error);
    }
    if (processCode != 0) {
        if (video_) {
            video_->abandon();
            if (progress_) progress_->finish("");
            reportError((pc::terminateRequested() ? "stopped by a signal: " : "the run did not end normally; ") +
                        video_->notWritten());
        }
        return processCode;
    }
    // Read once, so that both holds and the screenshots' finish measure from the same exit moment.
    std::int64_t exitTicks = pc::now();
    // The screenshots see the final picture for a second, as a window shows it; the
    // video holds it for five, long enough to read the credits.
    std::int64_t shotsEnd = lastRefresh_;
    // Feeds screenshots and video alike, and shotsEnd notes how far it got. The second pass
    // resumes there with its hold still counted from exitTicks, so the video gets five seconds in
    // all, not six.
    scanOutFinalPicture(exitTicks, lastRefresh_, [&](const pc::ScanOut& picture) {
        shotsEnd = picture.refresh;
        onScanOut(picture);
    });
    if (video_)
        scanOutFinalPicture(exitTicks, shotsEnd, [this](const pc::ScanOut& picture) {
            video_->onScanOut(picture);
            if (progress_) progress_->update(picture, video_->framesSent());
        }, videoFinalPictureTicks);
    // A failed screenshot doesn't stop the video from being finished, but an error from the video
    // replaces this code.
    int code = screenshots_.finish(exitTicks) ? 0 : 1;
    if (!video_) return code;
    if (progress_) progress_->status("  finishing the video...");
    try {
        video_->finish();
    } catch (const CaptureError& error) {
        return failed(error);
    }
    if (progress_) {
        // Playing time, not time spent: 600 frames at 60 per second are 10 s, and if recording
        // took 5 s the summary says 2.0x.
        double seconds = double(video_->framesSent()) / video_->framesPerSecond();
        double show = double(exitTicks) / double(pc::ticksPerSecond);
        double wall = progress_->elapsed();
        char summary[512];
        std::snprintf(summary, sizeof summary,
                      "nocturn: recorded %s: %lld frames at %.3f per second, %s long (the show's %s and five seconds "
                      "of its final screen), in %.1f s, %.1fx real time",
                      printable(video_->path()).c_str(), static_cast<long long>(video_->framesSent()), video_->framesPerSecond(),
                      minutesAndSeconds(seconds).c_str(), minutesAndSeconds(show).c_str(), wall,
                      wall > 0 ? seconds / wall : 0.0);
        progress_->finish(summary);
    }
    return code;
}

}  // namespace capture
