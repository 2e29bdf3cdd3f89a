// ahead.cpp: playing ahead. In real time the machine mostly waits for the player's
// clock. While it waits, the timeline plays the show on ahead on the virtual clock, a
// slice at a time, as a replay would (no picture, no record, no console mirror, no
// keystroke of the player's) and keeps snapshots as every run does, so that a seek to a
// moment not yet played starts from a snapshot too. A slice starts where the one before
// stopped, runs the show's code on top of the waiting live run's stack (pc::playAside),
// and ends at a key test (AheadPause, thrown from the key test's hook) or at the
// farewell; then the live run's machine and memory are put back exactly as they were,
// and it goes on waiting. A seek or a termination asked for during a slice ends it the
// same way and then the live run.
#include <algorithm>
#include <chrono>
#include <limits>

#include "show/driver.h"
#include "show/scenes.h"
#include "timeline/snapshots.h"
#include "timeline/test_hooks.h"

namespace timeline {
namespace {

// Whether a slice is being played, whether the show has been played ahead to its
// farewell, where the next slice starts (empty: at the last snapshot kept), and when
// and after how many key tests the slice stops.
struct Ahead {
    bool playing = false;
    bool done = false;
    std::optional<Snapshot> from;
    std::int64_t stopAtNs = 0;
    int keyTestsLeft = 0;
};
Ahead ahead;

// Thrown at a key test when a slice of playing ahead has had its time; runAhead
// catches it.
struct AheadPause {};

// The longest slice, of the host's time and in key tests (frames), and the least time
// the live run must still have to wait before a slice is played at all.
constexpr std::int64_t aheadSliceNs = 4'000'000;
int aheadSliceFrames = 256;
constexpr std::int64_t aheadLeastFree = 8 * pc::ticksPerMs;

std::int64_t hostNanoseconds() {
    if (pc::currentSetup().hostClock) return pc::currentSetup().hostClock();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void forgetAhead() {
    ahead = Ahead{};
}

void playAheadFromPowerOn() {
    if (!ahead.from && !lastSnapshot() && pc::currentSetup().realTime) ahead.from = snapshotHere({0, 0});
}

bool aheadComplete() {
    return ahead.done;
}

void pauseAheadIfDue() {
    if (!ahead.playing || (--ahead.keyTestsLeft > 0 && hostNanoseconds() < ahead.stopAtNs)) return;
    std::optional<ResumePoint> resume = resumePointAt(pc::presentCount());
    if (!resume) return;
    ahead.from = snapshotHere(*resume);
    throw AheadPause{};
}

bool runAhead(std::int64_t ticksFree) {
    if (ahead.done || ahead.playing || !snapshotsOn() || pc::replaying() || !pc::currentSetup().realTime ||
        pc::randomSourceSet() || ticksFree < aheadLeastFree || !pc::blocksHeld())
        return false;
    if (!snapshotFits(0)) {
        ahead.done = true;  // nothing more could be kept
        ahead.from.reset();
        return false;
    }
    const Snapshot* start = ahead.from ? &*ahead.from : lastSnapshot();
    if (!start) return false;  // the live run has not reached the first key test yet

    const pc::Memory live = keepShowMemory();
    const ReplayAim liveAim = replayAim;
    const Snapshot from = *start;  // the slice may replace ahead.from
    ahead.playing = true;
    ahead.stopAtNs = hostNanoseconds() + std::min(aheadSliceNs, ticksFree / 2 / pc::ticksPerMs * 1000000);
    ahead.keyTestsLeft = aheadSliceFrames;
    auto putBack = [&] {
        ahead.playing = false;
        replayAim = liveAim;
        restoreShowMemory(live);
    };
    try {
        pc::playAside(*from.machine, [&] {
            replayAim = ReplayAim{};
            restoreShowMemory(from.memory);
            if (from.resume.scene == 0) runShow();
            playScenes(from.resume.scene, from.resume.frame);
        });
    } catch (const AheadPause&) {
    } catch (const pc::ProcessExit&) {
        if (pc::terminateRequested()) {
            putBack();
            throw;
        }
        ahead.done = true;  // the farewell: everything is kept
        ahead.from.reset();
    } catch (...) {
        putBack();
        throw;
    }
    putBack();
    return true;
}

void playAheadInSlicesOf(int frames) {
    aheadSliceFrames = frames > 0 ? frames : 256;
}

}  // namespace timeline
