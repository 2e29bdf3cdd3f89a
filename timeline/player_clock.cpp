// player_clock.cpp: the player's clock: the real-time clock the window, the terminal
// and the page play on, its pause and step, and the seeks, which the run takes up by
// replaying itself (replay.h).
#include "timeline/player_clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "timeline/replay.h"

namespace timeline {
namespace {

// The real-time clock reads `base` at the host's moment `markNs` and runs on from
// there, unless it stands still. Shared by the show's thread and the controls; the
// machine's state is never read here, so the controls never race with a replay's
// power-on.
struct Player {
    std::mutex lock;
    std::condition_variable wake;
    std::uint64_t wakes = 0;
    std::int64_t base = 0;
    std::int64_t markNs = 0;
    bool paused = false;
    std::optional<SeekTarget> asked;   // a seek the show's thread has not taken up yet
    std::int64_t askedCount = 0;       // seeks asked for since power-on
    std::optional<SeekTarget> replay;  // the seek being replayed
    std::int64_t endedAt = -1;         // the clock at the process's end, once it has ended
    // What the run keeps for its replays; the setup's host clock, sleep and wake are
    // the real-time clock's own.
    pc::Setup original;
    std::time_t calendar = 0;
    std::optional<std::uint16_t> seed;
    // The moment the show first saw a keystroke, and the presents made by then.
    std::optional<std::int64_t> keystroke;
    std::int64_t keystrokePresents = 0;
    bool recorderFinished = false;
};

Player player;
std::atomic<bool> seekAsked{false};

// The lock is held (the host clock is set at power-on only).
std::int64_t hostNanoseconds() {
    if (player.original.hostClock) return player.original.hostClock();
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
}

// The lock is held.
std::int64_t readRealClock() {
    if (player.paused) return player.base;
    return player.base + (hostNanoseconds() - player.markNs) * (pc::ticksPerSecond / 1000) / 1000000;
}

// Wakes the show's thread from its sleep; the lock is held.
void wakeMachine() {
    ++player.wakes;
    player.wake.notify_all();
    if (player.original.hostWake) player.original.hostWake();
}

// The lock is held.
void askSeek(const SeekTarget& target) {
    player.asked = target;
    ++player.askedCount;
    seekAsked = true;
    wakeMachine();
}

}  // namespace

// ---- The run's side ---------------------------------------------------------------

void startPlayerClock(const pc::Setup& setup, std::time_t calendar) {
    std::lock_guard<std::mutex> hold(player.lock);
    player.original = setup;
    player.calendar = calendar;
    player.seed.reset();
    player.keystroke.reset();
    player.asked.reset();
    player.replay.reset();
    player.askedCount = 0;
    player.paused = false;
    player.endedAt = -1;
    player.recorderFinished = false;
    player.base = 0;
    player.markNs = hostNanoseconds();
    seekAsked = false;
}

std::int64_t realTicks() {
    std::lock_guard<std::mutex> hold(player.lock);
    return readRealClock();
}

void setRealClock(std::int64_t ticks) {
    std::lock_guard<std::mutex> hold(player.lock);
    player.base = ticks;
    player.markNs = hostNanoseconds();
}

bool seekWaiting() {
    return seekAsked.load(std::memory_order_relaxed);
}

ReplayPlan takeUpSeek() {
    std::lock_guard<std::mutex> hold(player.lock);
    ReplayPlan plan;
    plan.target = player.asked.value_or(SeekTarget{});
    player.replay = plan.target;
    player.asked.reset();
    seekAsked = false;
    plan.seeks = player.askedCount;
    plan.setup = player.original;
    if (player.recorderFinished) plan.setup.recorder = nullptr;
    if (!plan.setup.seed) plan.setup.seed = player.seed;
    plan.calendar = player.calendar;
    bool keep = player.keystroke && plan.target.present < 0 && *player.keystroke <= plan.target.ticks;
    if (!keep) player.keystroke.reset();
    if (player.keystroke) plan.keyAfterPresents = player.keystrokePresents;
    player.endedAt = -1;
    return plan;
}

void replayReached() {
    std::lock_guard<std::mutex> hold(player.lock);
    player.replay.reset();
}

void processEnded(std::int64_t ticks) {
    std::lock_guard<std::mutex> hold(player.lock);
    player.endedAt = ticks;
    player.recorderFinished = true;
}

bool holdWhilePaused(bool keyDown) {
    constexpr std::int64_t longest = 100'000'000;
    std::unique_lock<std::mutex> hold(player.lock);
    if (!player.paused) return false;
    if (keyDown && !player.keystroke) {
        player.markNs = hostNanoseconds();
        player.paused = false;
        wakeMachine();
        return true;
    }
    if (player.original.hostSleep) {
        std::function<void(std::int64_t)> sleep = player.original.hostSleep;
        hold.unlock();
        sleep(longest);
        return true;
    }
    std::uint64_t seen = player.wakes;
    player.wake.wait_for(hold, std::chrono::nanoseconds(longest),
                         [seen] { return player.wakes != seen || !player.paused; });
    return true;
}

void keepSeed(std::uint16_t seed) {
    std::lock_guard<std::mutex> hold(player.lock);
    if (!player.seed) player.seed = seed;
}

void keepKeystroke(std::int64_t ticks, std::int64_t presents) {
    std::lock_guard<std::mutex> hold(player.lock);
    if (player.keystroke) return;
    player.keystroke = ticks;
    player.keystrokePresents = presents;
}

// ---- The controls' side ---------------------------------------------------------------

void setPaused(bool paused) {
    std::lock_guard<std::mutex> hold(player.lock);
    if (paused == player.paused) return;
    if (paused)
        player.base = readRealClock();
    else
        player.markNs = hostNanoseconds();
    player.paused = paused;
    wakeMachine();
}

bool paused() {
    std::lock_guard<std::mutex> hold(player.lock);
    return player.paused;
}

void stepRefresh() {
    std::lock_guard<std::mutex> hold(player.lock);
    if (!player.paused) {
        player.base = readRealClock();
        player.paused = true;
    } else if (!player.asked && !player.replay && player.endedAt < 0) {
        // The next refresh after the moment the clock stands at.
        player.base = pc::scanOutTime(pc::firstRefreshAfter(player.base));
    }
    wakeMachine();
}

void seekTo(std::int64_t ticks) {
    std::lock_guard<std::mutex> hold(player.lock);
    askSeek(SeekTarget{std::max<std::int64_t>(ticks, 0), -1});
}

void seekBy(std::int64_t ticks) {
    std::lock_guard<std::mutex> hold(player.lock);
    std::int64_t from;
    if (player.asked && player.asked->present < 0)
        from = player.asked->ticks;
    else if (player.replay && player.replay->present < 0)
        from = player.replay->ticks;
    else if (player.endedAt >= 0)
        from = player.endedAt;
    else
        from = readRealClock();
    askSeek(SeekTarget{std::max<std::int64_t>(from + ticks, 0), -1});
}

void seekToPresent(std::int64_t n) {
    std::lock_guard<std::mutex> hold(player.lock);
    askSeek(SeekTarget{0, std::max<std::int64_t>(n, 0)});
}

bool seeking() {
    std::lock_guard<std::mutex> hold(player.lock);
    return player.asked || player.replay;
}

std::int64_t seeksAsked() {
    std::lock_guard<std::mutex> hold(player.lock);
    return player.askedCount;
}

std::optional<std::uint16_t> seedTaken() {
    std::lock_guard<std::mutex> hold(player.lock);
    return player.seed;
}

std::optional<std::int64_t> keystrokeSeen() {
    std::lock_guard<std::mutex> hold(player.lock);
    return player.keystroke;
}

std::int64_t clockTicks() {
    return realTicks();
}

}  // namespace timeline
