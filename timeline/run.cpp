// run.cpp: a run of the show on the emulated PC, and the hooks (pc/hooks.h) through
// which the timeline takes part in it: a seek asked for abandons the run at the show's
// next service call (Rewind) and runProcess replays it, from power-on or from the last
// snapshot before the seek's moment (snapshots.h), on the virtual clock up to that
// moment, going on in real time from there; key tests keep the keystroke, the
// snapshots and the slices played ahead; the real-time waits follow the player's clock
// and spend their spare time playing ahead.
#include "timeline/run.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <limits>
#include <thread>

#include "pc/hooks.h"
#include "show/driver.h"
#include "show/scenes.h"
#include "timeline/player_clock.h"
#include "timeline/replay.h"
#include "timeline/snapshots.h"

namespace timeline {

ReplayAim replayAim;

namespace {

// Thrown at the show's next service call after a seek is asked for; runProcess starts
// the run over.
struct Rewind {};

void sleepFor(std::int64_t nanoseconds) {
    if (pc::currentSetup().hostSleep)
        pc::currentSetup().hostSleep(nanoseconds);
    else
        std::this_thread::sleep_for(std::chrono::nanoseconds(nanoseconds));
}

// One slice of a real-time wait for `target`, which the player's clock at `current` has
// not reached: short, so that a key, a signal or a control is seen promptly.
void sleepSlice(std::int64_t current, std::int64_t target) {
    std::int64_t waitTicks = std::min<std::int64_t>(target - current, 10 * pc::ticksPerMs);
    sleepFor(waitTicks * 1000000000 / pc::ticksPerSecond + 1);
}

// The most the machine may fall behind the player's clock (a host too slow for a
// while): beyond it the player's clock waits for the machine instead of the machine
// hurrying on to catch it up.
constexpr std::int64_t longestLag = 50 * pc::ticksPerMs;

struct TimelineHooks : pc::Hooks {
    void serviceCall() override {
        if (seekWaiting()) throw Rewind{};
    }

    bool keyTest(bool scripted, bool keyDown) override {
        const std::int64_t presents = pc::presentCount();
        bool waiting = scripted || (replayAim.keyAfterPresents && presents >= *replayAim.keyAfterPresents);
        // A key pressed while a replay is on its way to the seek's moment waits for it.
        if (keyDown && !pc::replaying()) {
            keepKeystroke(pc::now(), presents);
            waiting = true;
        }
        if (!waiting) {
            keepSnapshot();
            pauseAheadIfDue();
        }
        return waiting;
    }

    // A seek to a present: once it is made, the replay ends at the next scan-out, the
    // first picture that shows it.
    void presented(std::int64_t presents, std::int64_t ticks) override {
        if (pc::replaying() && replayAim.present >= 0 && presents > replayAim.present) {
            pc::replayUntil(pc::scanOutTime(pc::firstRefreshAfter(ticks)));
            replayAim.present = -1;
        }
    }

    void seeded(std::uint16_t seed) override { keepSeed(seed); }

    // Holds the show until the player's clock reads `moment`; it stands still while the
    // player is paused. Paused, the machine has all the time there is: slice after slice.
    void waitForRealTime(std::int64_t moment) override {
        for (;;) {
            pc::abandonRunIfAsked();
            std::int64_t current = realTicks();
            if (current >= moment) {
                if (current - moment > longestLag) setRealClock(moment);
                return;
            }
            if (!pc::keyIsDown() && paused() && runAhead(std::numeric_limits<std::int64_t>::max())) continue;
            if (holdWhilePaused(pc::keyIsDown())) continue;
            runAhead(moment - current);
            current = realTicks();
            if (current < moment) sleepSlice(current, moment);
        }
    }

    // The clock goes on in real time from the replay's moment.
    void replayEnded() override {
        setRealClock(pc::now());
        replayReached();
    }
};
TimelineHooks timelineHooks;

// From where the machine stands at the replay's start, the virtual clock runs up to
// the seek's moment (or, for a present, until it is made: the end is not known yet).
void aimReplay(const ReplayPlan& plan) {
    pc::setPictureSeeks(plan.seeks);
    replayAim.keyAfterPresents = plan.keyAfterPresents;
    replayAim.present = plan.target.present;
    pc::replayUntil(plan.target.present >= 0 ? std::numeric_limits<std::int64_t>::max()
                                             : std::max(plan.target.ticks, pc::scanOutTime(0)));
}

// Takes up the seek asked for: the machine starts the run over from power-on with what
// the run keeps, on the virtual clock up to the seek's moment. Returns the snapshot
// to start from instead, if one serves: not while a record is being written (it takes
// every present from the first) nor with the tests' generator (whose draws a snapshot
// cannot keep).
const Snapshot* beginReplay() {
    ReplayPlan plan = takeUpSeek();
    if (plan.setup.recorder) plan.setup.recorder->restart();
    replayAim = ReplayAim{};
    pc::powerOnAgain(plan.setup, plan.calendar);
    aimReplay(plan);
    if (!snapshotsOn() || plan.setup.recorder || pc::randomSourceSet()) return nullptr;
    return snapshotBefore(plan);
}

}  // namespace

void powerOn(const pc::Setup& setup) {
    std::time_t calendar = std::time(nullptr);
    startPlayerClock(setup, calendar);
    forgetSnapshots();
    forgetAhead();
    replayAim = ReplayAim{};
    pc::setHooks(&timelineHooks);
    // A termination asked for before power-on (a signal while the outputs were being
    // set up) still holds: the show stops at its first service call.
    pc::powerOn(setup, calendar);
}

int runProcess() {
    int code = 0;
    for (;;) {
        const Snapshot* from = seekWaiting() ? beginReplay() : nullptr;
        try {
            allocateBuffers();
            if (!from) playAheadFromPowerOn();
            if (from) {
                restoreSnapshot(*from);
                playScenes(from->resume.scene, from->resume.frame);
            }
            runShow();
        } catch (const pc::ProcessExit& exit) {
            code = exit.code;
            break;
        } catch (const Rewind&) {
        }
    }
    // A replay that met the end goes on from there in real time, like any other.
    if (pc::replaying()) pc::endReplay();
    processEnded(pc::now());
    return pc::endProcess(code);
}

}  // namespace timeline
