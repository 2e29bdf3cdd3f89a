// progress.cpp: the progress line while recording. The scene is read off the
// number of presents, since every scene presents a fixed number of frames; the bar
// is the share of the whole show's presents made so far.
#include "capture/capture.h"
#include "capture/scenes.h"

#include <chrono>
#include <cstdio>

#include <unistd.h>

#include "capture/message.h"

namespace capture {
namespace {

// Monotonic, so setting the system clock can't disturb the redraw interval or the speed shown.
std::int64_t nanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

bool ProgressLine::wanted() {
    return isatty(STDERR_FILENO) == 1;
}

namespace {

// The callback takes no argument, so it finds the line to end through this pointer; null when no
// line is registered.
ProgressLine* drawing = nullptr;

void endDrawnLine() {
    if (drawing) drawing->finish("");
}

}  // namespace

ProgressLine::ProgressLine() : startNs_(nanoseconds()) {
    drawing = this;
    setStatusLineEnder(endDrawnLine);
}

// Erases the line first, then unregisters only if no later ProgressLine has taken over the
// pointer.
ProgressLine::~ProgressLine() {
    finish("");
    if (drawing == this) {
        drawing = nullptr;
        setStatusLineEnder(nullptr);
    }
}

double ProgressLine::elapsed() const {
    return double(nanoseconds() - startNs_) / 1e9;
}

void ProgressLine::update(const pc::ScanOut& picture, std::int64_t frames) {
    std::int64_t time = nanoseconds();
    // At most ten redraws a second; with nothing drawn, as at first or after finish, it draws at
    // once.
    if (drawn_ && time - lastDrawNs_ < 100'000'000) return;
    lastDrawNs_ = time;
    drawn_ = true;
    std::int64_t presents = pc::presentCount();
    constexpr int width = 20;
    // Multiplies before dividing to keep the fraction: 50 of 200 presents fill 50 * 20 / 200 = 5
    // cells. The clamp keeps the index within the bar.
    int filled = int(std::min<std::int64_t>(presents, showPresents()) * width / showPresents());
    char bar[width + 1];
    for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '-';
    bar[width] = '\0';
    double clock = double(pc::scanOutTime(picture.refresh)) / double(pc::ticksPerSecond);
    // The last column is show time over wall time: 120 s shown in 30 s gives 4.0x.
    double wall = double(time - startNs_) / 1e9;
    std::fprintf(stderr, "\r  [%s] %-22s %2d:%04.1f  %6lld frames  %5.1fx\033[K", bar,
                 sceneName(picture.mode, presents).c_str(), int(clock / 60), clock - 60 * int(clock / 60),
                 static_cast<long long>(frames), wall > 0 ? clock / wall : 0.0);
    std::fflush(stderr);
}

// Leaves lastDrawNs_ alone, so the next update may replace this text immediately.
void ProgressLine::status(const std::string& text) {
    std::fprintf(stderr, "\r%s\033[K", text.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

// Clearing drawn_ makes a repeated call with "" print nothing.
void ProgressLine::finish(const std::string& summary) {
    if (drawn_) std::fputs("\r\033[K", stderr);
    drawn_ = false;
    if (!summary.empty()) std::fprintf(stderr, "%s\n", summary.c_str());
}

}  // namespace capture
