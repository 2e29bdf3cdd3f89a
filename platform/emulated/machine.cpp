// machine.cpp: the emulated PC behind machine.h.
//
// A VGA adapter (mode set, the DAC with its index registers, the input status
// register, the 64 KB graphics window, an 80x25 text screen coloured through the
// DAC) and the DOS services of a C runtime, on one clock of VGA dot clocks. The
// clock is virtual: it moves only when the show waits, and work takes no time. In the
// window (real time) a wait also ends no sooner than the player's real-time clock
// (player_clock.cpp), which can stop, reaches its end, and every refresh is scanned
// out when that clock reaches its retrace: so the window shows the pictures of a
// headless run at the moments a headless run shows them. A seek the player asks for
// is taken up here, by replaying the run on the virtual clock up to a moment, from
// power-on or from the last snapshot before it (snapshot.h), and going on in real
// time from there (replay.h). Snapshots are kept while the show plays, at the first
// frame of every scene and every snapshotFrames frames in it.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <limits>
#include <map>
#include <vector>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/emulated/console.h"
#include "platform/emulated/emulator.h"
#include "platform/emulated/player_clock.h"
#include "platform/emulated/replay.h"
#include "platform/emulated/snapshot.h"
#include "platform/emulated/test_hooks.h"
#include "platform/machine.h"
#include "platform/random.h"
#include "show/driver.h"
#include "show/scenes.h"

std::uint8_t videoSegmentA000[65536];

namespace pc {
namespace {

// ---- State of the machine ----------------------------------------------------------

struct Dac {
    std::array<std::uint8_t, 768> entries{};
    std::uint8_t writeIndex = 0;
    std::uint8_t readIndex = 0;
    int writeComponent = 0;
    int readComponent = 0;
    std::array<std::uint8_t, 3> pending{};
};

struct Machine {
    Setup setup;
    std::int64_t clock = 0;  // virtual clock, and the real one's reading when a replay ends
    // A replay: the clock is virtual until `virtualUntil`, then real time. While the
    // seek's present is not yet made (replayPresent >= 0) the end is not known.
    bool replaying = false;
    std::int64_t virtualUntil = 0;
    std::int64_t replayPresent = -1;
    // A keystroke kept by a replay: waiting at every key test from this many presents on.
    std::optional<std::int64_t> keyAfterPresents;
    std::time_t calendarAtPowerOn = 0;
    std::uint8_t mode = 3;
    Dac dac;
    TextScreen text;
    // The input status register's last read: which span (retrace or display) it fell in.
    bool statusReadBefore = false;
    std::int64_t statusSpan = 0;
    // Pacing of presents.
    std::int64_t presents = 0;
    std::int64_t lastPresentTime = 0;  // the moment of the last present
    std::int64_t holdFrom = 0;  // the next hold counts from here: the last present, or its hold's mark
    // Scan-out.
    std::int64_t nextRefresh = 0;
    std::function<void(const ScanOut&)> sink;
    // Runtime.
    std::uint32_t randomState = 1;
    std::function<int()> randomSource;
    int allocations = 0;
    int failingAllocation = 0;
    std::vector<HeldBlock> blocks;  // held by the show, in the order obtained; a seek gives them back
    std::int64_t seeks = 0;     // seeks taken up since power-on
    std::string console;
};

Machine machine;

// The machine as a key test left it, between two frames of a scene, and the show's
// memory then: the show starts again from here at `resume`.
struct Snapshot {
    ResumePoint resume;
    Machine state;  // without its setup, sink, generator and blocks: a replay's own
    ShowMemory memory;
};
// The snapshots of the run since power-on, by the presents made before each; what
// they hold, at most snapshotBudget bytes.
std::map<std::int64_t, Snapshot> snapshots;
std::size_t snapshotBytes = 0;
constexpr std::size_t snapshotBudget = 8 << 20;
bool snapshotsOn = true;

// Playing ahead (see runAhead): whether a slice is being played, whether the show has
// been played ahead to its farewell, where the next slice starts (empty: at the last
// snapshot kept), and when and after how many key tests the slice stops.
struct Ahead {
    bool playing = false;
    bool done = false;
    std::optional<Snapshot> from;
    std::int64_t stopAtNs = 0;
    int keyTestsLeft = 0;
};
Ahead ahead;
// Thrown at a key test when a slice of playing ahead has had its time.
struct AheadPause {};
std::atomic<bool> keyDown{false};
std::atomic<int> terminateCode{0};
ScanOut picture;
// Bytes of the run's console text already on standard output: a replay prints only
// what goes beyond them.
std::size_t consoleMirrored = 0;

// Thrown at the show's next service call after a seek is asked for; runProcess
// starts the run over.
struct Rewind {};

// The mode 3 colours of a VGA: the 64 EGA colours in DAC entries 0 to 63.
void loadTextColours() {
    machine.dac.entries.fill(0);
    for (int i = 0; i < 64; ++i) {
        auto level = [i](int high, int low) { return std::uint8_t(((i >> high) & 1) * 42 + ((i >> low) & 1) * 21); };
        machine.dac.entries[i * 3 + 0] = level(2, 5);
        machine.dac.entries[i * 3 + 1] = level(1, 4);
        machine.dac.entries[i * 3 + 2] = level(0, 3);
    }
}

// The mode 13h colours the BIOS loads: the sixteen standard colours and a grey ramp;
// the show replaces them with its own palette before anything is drawn.
void loadGraphicsColours() {
    static const std::uint8_t standard[16][3] = {
        {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
        {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
        {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    static const std::uint8_t greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    machine.dac.entries.fill(0);
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 3; ++c) machine.dac.entries[i * 3 + c] = standard[i][c];
        for (int c = 0; c < 3; ++c) machine.dac.entries[(16 + i) * 3 + c] = greys[i];
    }
}

// ---- The clock ------------------------------------------------------------------------

void sleepFor(std::int64_t nanoseconds) {
    if (machine.setup.hostSleep)
        machine.setup.hostSleep(nanoseconds);
    else
        std::this_thread::sleep_for(std::chrono::nanoseconds(nanoseconds));
}

// A termination (ProcessExit) or a seek (Rewind) asked for abandons the run here.
void abandonRunIfAsked() {
    if (int code = terminateCode.load()) throw ProcessExit{code};
    if (seekWaiting()) throw Rewind{};
}

void fillPicture() {
    picture.mode = machine.mode;
    std::memcpy(picture.vram.data(), videoSegmentA000, picture.vram.size());
    picture.dac = machine.dac.entries;
    picture.text = machine.text.cells;
    picture.cursorColumn = std::uint8_t(machine.text.column);
    picture.cursorRow = std::uint8_t(machine.text.row);
    picture.presents = machine.presents;
    picture.seeks = machine.seeks;
}

// Scans out every refresh whose retrace has begun by `time`.
void scanOutUpTo(std::int64_t time) {
    if (scanOutTime(machine.nextRefresh) > time) return;
    if (!machine.sink) {
        while (scanOutTime(machine.nextRefresh) <= time) ++machine.nextRefresh;
        return;
    }
    fillPicture();
    while (scanOutTime(machine.nextRefresh) <= time) {
        picture.refresh = machine.nextRefresh++;
        // On the way to a seek's moment every picture but the last is the replay's.
        picture.replay = machine.replaying && scanOutTime(picture.refresh + 1) <= machine.virtualUntil;
        machine.sink(picture);
    }
    picture.replay = false;
}

// Where a service call meets the player: a termination or a seek asked for ends the
// run here. Every service that touches the screen, the DAC, the console, the clock or
// memory starts here. Those that do not: the random draws (they only compute),
// videoPresentEnd (it follows videoPresentBegin, which did), dosRelease (it only
// gives memory back, also on the way out), dosFatal (it ends the process anyway), and
// the report's queries (answers.cpp: fixed answers).
void sync() {
    abandonRunIfAsked();
}

// A replay has reached its moment: the clock goes on in real time from there.
void endReplay() {
    machine.replaying = false;
    setRealClock(machine.clock);
    replayReached();
}

// The virtual clock moves on to `target`, scanning out the refreshes on the way.
// Returns false when a replay reached its moment first: the rest of the wait is then
// held to the player's clock.
bool advanceVirtualClock(std::int64_t target) {
    abandonRunIfAsked();
    if (target <= machine.clock) return true;
    if (!machine.replaying || target <= machine.virtualUntil) {
        scanOutUpTo(target);
        machine.clock = target;
        return true;
    }
    scanOutUpTo(machine.virtualUntil);
    machine.clock = machine.virtualUntil;
    endReplay();
    return false;
}

// One slice of a real-time wait for `target`, which the player's clock at `current` has
// not reached: short, so that a key, a signal or a control is seen promptly.
void sleepSlice(std::int64_t current, std::int64_t target) {
    std::int64_t waitTicks = std::min<std::int64_t>(target - current, 10 * ticksPerMs);
    sleepFor(waitTicks * 1000000000 / ticksPerSecond + 1);
}

// The most the machine may fall behind the player's clock (a host too slow for a
// while): beyond it the player's clock waits for the machine instead of the machine
// hurrying on to catch it up.
constexpr std::int64_t longestLag = 50 * ticksPerMs;

// Holds the show until the player's clock reads `moment`; it stands still while the
// player is paused.
bool runAhead(std::int64_t ticksFree);

void waitForPlayerClock(std::int64_t moment) {
    for (;;) {
        abandonRunIfAsked();
        std::int64_t current = realTicks();
        if (current >= moment) {
            if (current - moment > longestLag) setRealClock(moment);
            return;
        }
        // Paused, the machine has all the time there is: slice after slice.
        if (!keyDown && paused() && runAhead(std::numeric_limits<std::int64_t>::max())) continue;
        if (holdWhilePaused(keyDown)) continue;
        runAhead(moment - current);
        current = realTicks();
        if (current < moment) sleepSlice(current, moment);
    }
}

// Waits until the clock reads `target`, scanning out the refreshes on the way; in real
// time each of them, and the end, once the player's clock has reached it.
void sleepUntil(std::int64_t target) {
    if ((!machine.setup.realTime || machine.replaying) && advanceVirtualClock(target)) return;
    while (machine.clock < target) {
        std::int64_t step = std::min(target, scanOutTime(machine.nextRefresh));
        waitForPlayerClock(step);
        scanOutUpTo(step);
        machine.clock = step;
    }
}

// ---- The input status register --------------------------------------------------------
// Time is cut into alternating spans: retrace [start, end) and display [end, next start).
// Span 2k is the retrace of refresh k, span 2k + 1 the display after it.

std::int64_t spanOf(std::int64_t time) {
    std::int64_t shifted = time - retraceBegin;
    std::int64_t refresh = shifted >= 0 ? shifted / ticksPerRefresh : (shifted - ticksPerRefresh + 1) / ticksPerRefresh;
    std::int64_t offset = shifted - refresh * ticksPerRefresh;
    return 2 * refresh + (offset < retraceFinish - retraceBegin ? 0 : 1);
}

std::int64_t spanEnd(std::int64_t span) {
    std::int64_t refresh = span >= 0 ? span / 2 : (span - 1) / 2;
    bool retrace = span - 2 * refresh == 0;
    return retrace ? refresh * ticksPerRefresh + retraceFinish : (refresh + 1) * ticksPerRefresh + retraceBegin;
}

// Bit 3 is set during the vertical retrace. A second read within the span of the
// previous one could only repeat its value, so instead of letting the caller spin,
// the read waits for the span to end and reports the new state: a polling loop sees
// the same values at the same moments as on the real adapter, without burning a core
// in the window or stalling the virtual clock headless.
std::uint8_t readInputStatus() {
    std::int64_t span = spanOf(now());
    if (machine.statusReadBefore && span == machine.statusSpan) {
        // The read completes at the boundary: a retrace lasts only 64 us, and a poller
        // on the adapter never misses one.
        sleepUntil(spanEnd(span));
        ++span;
    }
    machine.statusReadBefore = true;
    machine.statusSpan = span;
    return (span % 2 == 0) ? 0x08 : 0x00;
}

// ---- The runtime's generator: the C standard's portable example ------------------------

int nextDraw() {
    if (machine.randomSource) return machine.randomSource();
    return portableRandom(machine.randomState);
}


// ---- Power-on and replays -------------------------------------------------------------------

// The machine as at power-on, with the sink and the tests' generator kept.
void startMachine(const Setup& setup, std::time_t calendar) {
    for (const HeldBlock& block : machine.blocks) std::free(block.address);
    std::function<void(const ScanOut&)> sink = std::move(machine.sink);
    std::function<int()> source = std::move(machine.randomSource);
    machine = Machine{};
    machine.sink = std::move(sink);
    machine.randomSource = std::move(source);
    machine.setup = setup;
    machine.calendarAtPowerOn = calendar;
    keyDown = false;
    std::memset(videoSegmentA000, 0, sizeof videoSegmentA000);
    loadTextColours();
    machine.text.clear();
}

// From where the machine stands at the replay's start, the virtual clock runs up to
// the seek's moment (or, for a present, until it is made: the end is not known yet).
void aimReplay(const ReplayPlan& plan) {
    machine.seeks = plan.seeks;
    machine.keyAfterPresents = plan.keyAfterPresents;
    machine.replaying = true;
    machine.replayPresent = plan.target.present;
    machine.virtualUntil = plan.target.present >= 0 ? std::numeric_limits<std::int64_t>::max()
                                                    : std::max(plan.target.ticks, scanOutTime(0));
}

// The last snapshot the replay can start from: before the seek's moment (its next
// refresh the seek's picture or one before it) or its present, and before a key test
// that sees the keystroke the replay keeps. Null: from power-on.
const Snapshot* snapshotBefore(const ReplayPlan& plan) {
    for (auto at = snapshots.rbegin(); at != snapshots.rend(); ++at) {
        const Snapshot& snapshot = at->second;
        if (plan.keyAfterPresents && at->first >= *plan.keyAfterPresents) continue;
        if (plan.target.present >= 0 ? at->first <= plan.target.present
                                     : scanOutTime(snapshot.state.nextRefresh) <= std::max(plan.target.ticks, scanOutTime(0)))
            return &snapshot;
    }
    return nullptr;
}

// Takes up the seek asked for: the machine starts the run over from power-on with what
// the run keeps, on the virtual clock up to the seek's moment. Returns the snapshot
// to start from instead, if one serves: not while a record is being written (it takes
// every present from the first) nor with the tests' generator (whose draws a snapshot
// cannot keep).
const Snapshot* beginReplay() {
    ReplayPlan plan = takeUpSeek();
    if (plan.setup.recorder) plan.setup.recorder->restart();
    startMachine(plan.setup, plan.calendar);
    aimReplay(plan);
    if (!snapshotsOn || plan.setup.recorder || machine.randomSource) return nullptr;
    return snapshotBefore(plan);
}

// Keeps a snapshot at a key test that found no keystroke, when it stands before a
// scene's first frame or every snapshotFrames frames in it, and the budget allows.
void keepSnapshot() {
    if (!snapshotsOn || machine.randomSource || snapshots.count(machine.presents)) return;
    std::optional<ResumePoint> resume = resumePointAt(machine.presents);
    if (!resume || resume->frame % snapshotFrames != 0) return;
    if (snapshotBytes + sizeof(Snapshot) + machine.console.size() + 5 * 65536 > snapshotBudget) return;
    auto next = snapshots.lower_bound(machine.presents);
    const ShowMemory* earlier = next == snapshots.begin() ? nullptr : &std::prev(next)->second.memory;
    Snapshot snapshot;
    snapshot.resume = *resume;
    snapshot.state = machine;
    snapshot.state.setup = Setup{};
    snapshot.state.sink = nullptr;
    snapshot.state.randomSource = nullptr;
    snapshot.state.blocks.clear();
    snapshot.memory = keepShowMemory(videoSegmentA000, machine.blocks, earlier, snapshotBytes);
    snapshotBytes += sizeof(Snapshot) + machine.console.size();
    snapshots.emplace(machine.presents, std::move(snapshot));
}

// The machine as the snapshot has it, with the replay's own setup, sink, generator,
// blocks and aim; the show's memory as it was then.
void restoreSnapshot(const Snapshot& snapshot) {
    Machine kept = std::move(machine);
    machine = snapshot.state;
    machine.setup = std::move(kept.setup);
    machine.sink = std::move(kept.sink);
    machine.randomSource = std::move(kept.randomSource);
    machine.blocks = std::move(kept.blocks);
    machine.failingAllocation = kept.failingAllocation;
    machine.replaying = kept.replaying;
    machine.virtualUntil = kept.virtualUntil;
    machine.replayPresent = kept.replayPresent;
    machine.keyAfterPresents = kept.keyAfterPresents;
    machine.seeks = kept.seeks;
    restoreShowMemory(snapshot.memory, videoSegmentA000, machine.blocks);
}

// ---- Playing ahead --------------------------------------------------------------------------
// In real time the machine mostly waits for the player's clock. While it waits, it
// plays the show on ahead on the virtual clock, a slice at a time, as a replay would
// (no picture, no record, no console mirror, no keystroke of the player's) and keeps
// snapshots as every run does, so that a seek to a moment not yet played starts from
// a snapshot too. A slice starts where the one before stopped, runs the show's code
// on top of the waiting live run's stack, and ends at a key test (AheadPause) or at
// the farewell; then the live run's machine and memory are put back exactly as they
// were, and it goes on waiting. A seek or a termination asked for during a slice ends
// it the same way and then the live run.

std::int64_t hostNanoseconds() {
    if (machine.setup.hostClock) return machine.setup.hostClock();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The longest slice, of the host's time and in key tests (frames), and the least time
// the live run must still have to wait before a slice is played at all.
constexpr std::int64_t aheadSliceNs = 4'000'000;
int aheadSliceFrames = 256;
constexpr std::int64_t aheadLeastFree = 8 * ticksPerMs;

// The state at this key test, the next slice's start (not one of the snapshots kept);
// scene 0: at power-on, the buffers obtained.
Snapshot snapshotHere(const ResumePoint& resume) {
    Snapshot snapshot;
    snapshot.resume = resume;
    snapshot.state = machine;
    snapshot.state.setup = Setup{};
    snapshot.state.sink = nullptr;
    snapshot.state.randomSource = nullptr;
    snapshot.state.blocks.clear();
    std::size_t unused = 0;
    snapshot.memory = keepShowMemory(videoSegmentA000, machine.blocks, nullptr, unused);
    return snapshot;
}

void pauseAheadIfDue() {
    if (!ahead.playing || (--ahead.keyTestsLeft > 0 && hostNanoseconds() < ahead.stopAtNs)) return;
    std::optional<ResumePoint> resume = resumePointAt(machine.presents);
    if (!resume) return;
    ahead.from = snapshotHere(*resume);
    throw AheadPause{};
}

// Plays a slice ahead if there is one to play and `ticksFree` of the clock to play it
// in; returns whether it did.
bool runAhead(std::int64_t ticksFree) {
    if (ahead.done || ahead.playing || !snapshotsOn || machine.replaying || !machine.setup.realTime ||
        machine.randomSource || ticksFree < aheadLeastFree || machine.blocks.empty())
        return false;
    if (snapshotBytes + sizeof(Snapshot) + 5 * 65536 > snapshotBudget) {
        ahead.done = true;  // nothing more could be kept
        ahead.from.reset();
        return false;
    }
    const Snapshot* start = ahead.from ? &*ahead.from : snapshots.empty() ? nullptr : &snapshots.rbegin()->second;
    if (!start) return false;  // the live run has not reached the first key test yet

    std::size_t unused = 0;
    const ShowMemory live = keepShowMemory(videoSegmentA000, machine.blocks, nullptr, unused);
    Machine liveMachine = std::move(machine);
    machine = start->state;
    machine.setup = liveMachine.setup;
    machine.setup.recorder = nullptr;
    machine.setup.mirrorConsole = false;
    machine.blocks = liveMachine.blocks;
    machine.replaying = true;
    machine.virtualUntil = std::numeric_limits<std::int64_t>::max();
    machine.replayPresent = -1;
    machine.keyAfterPresents.reset();
    machine.seeks = liveMachine.seeks;
    const Snapshot from = *start;  // the slice may replace ahead.from
    restoreShowMemory(from.memory, videoSegmentA000, machine.blocks);
    ahead.playing = true;
    ahead.stopAtNs = hostNanoseconds() + std::min(aheadSliceNs, ticksFree / 2 / ticksPerMs * 1000000);
    ahead.keyTestsLeft = aheadSliceFrames;
    auto putBack = [&] {
        ahead.playing = false;
        machine = std::move(liveMachine);
        restoreShowMemory(live, videoSegmentA000, machine.blocks);
    };
    try {
        if (from.resume.scene == 0) runShow();
        playScenes(from.resume.scene, from.resume.frame);
    } catch (const AheadPause&) {
    } catch (const ProcessExit&) {
        if (terminateRequested()) {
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

}  // namespace

// ---- Emulator interface ------------------------------------------------------------------

void powerOn(const Setup& setup) {
    std::time_t calendar = std::time(nullptr);
    startPlayerClock(setup, calendar);
    consoleMirrored = 0;
    snapshots.clear();
    snapshotBytes = 0;
    ahead = Ahead{};
    // A termination asked for before power-on (a signal while the outputs were being
    // set up) still holds: the show stops at its first service call.
    startMachine(setup, calendar);
}

int runProcess() {
    int code = 0;
    for (;;) {
        const Snapshot* from = seekWaiting() ? beginReplay() : nullptr;
        try {
            allocateBuffers();
            // Before the run's first key test there is no snapshot to play ahead from:
            // the first slice starts at power-on.
            if (!from && !ahead.from && snapshots.empty() && machine.setup.realTime) ahead.from = snapshotHere({0, 0});
            if (from) {
                restoreSnapshot(*from);
                playScenes(from->resume.scene, from->resume.frame);
            }
            runShow();
        } catch (const ProcessExit& exit) {
            code = exit.code;
            break;
        } catch (const Rewind&) {
        }
    }
    // A replay that met the end goes on from there in real time, like any other.
    if (machine.replaying) endReplay();
    processEnded(now());
    consoleFlush();
    if (machine.setup.recorder && !machine.setup.recorder->finish(code) && code == 0) code = 1;
    return code;
}

std::int64_t now() {
    return machine.clock;
}

const Setup& currentSetup() {
    return machine.setup;
}

void setScanOutSink(std::function<void(const ScanOut&)> sink) {
    machine.sink = std::move(sink);
}

void pressKey() {
    keyDown = true;
}

void requestTerminate(int code) {
    int expected = 0;
    terminateCode.compare_exchange_strong(expected, code);
}

int terminateRequested() {
    return terminateCode.load();
}

void setRandomSource(std::function<int()> source) {
    machine.randomSource = std::move(source);
}

void cancelTerminate() {
    terminateCode = 0;
}

void failAllocation(int n) {
    machine.failingAllocation = n;
}

const std::string& consoleLog() {
    return machine.console;
}

const ScanOut& currentPicture() {
    fillPicture();
    return picture;
}

std::int64_t presentCount() {
    return machine.presents;
}

SnapshotsKept snapshotsKept() {
    SnapshotsKept kept;
    for (const auto& [presents, snapshot] : snapshots) kept.moments.push_back({presents, snapshot.state.nextRefresh});
    kept.bytes = snapshotBytes;
    kept.complete = ahead.done;
    return kept;
}

void keepSnapshots(bool on) {
    snapshotsOn = on;
}

void playAheadInSlicesOf(int frames) {
    aheadSliceFrames = frames > 0 ? frames : 256;
}

void advanceClockTo(std::int64_t ticks) {
    sleepUntil(ticks);
}

}  // namespace pc

using pc::machine;

// ---- Video BIOS and VGA adapter ----------------------------------------------------------

void biosSetVideoMode(std::uint8_t mode) {
    pc::sync();
    // The screen is cleared; the terminal's copy starts a new line instead.
    if (machine.setup.mirrorConsole && machine.console.size() >= pc::consoleMirrored) pc::consoleMirrorEndLine();
    machine.mode = mode;
    if (mode == 0x13) {
        std::memset(videoSegmentA000, 0, sizeof videoSegmentA000);
        pc::loadGraphicsColours();
    } else {
        machine.mode = 3;
        machine.text.clear();
        pc::loadTextColours();
    }
    machine.dac.writeComponent = machine.dac.readComponent = 0;
}

void biosSetDacBlock(std::uint8_t first, std::uint16_t count, const std::uint8_t* table) {
    pc::sync();
    for (int i = 0; i < count && first + i < 256; ++i)
        for (int c = 0; c < 3; ++c) machine.dac.entries[(first + i) * 3 + c] = table[i * 3 + c] & 63;
}

void portWrite(std::uint16_t port, std::uint8_t value) {
    pc::sync();
    pc::Dac& dac = machine.dac;
    switch (port) {
        case 0x3C7:  // DAC read index
            dac.readIndex = value;
            dac.readComponent = 0;
            break;
        case 0x3C8:  // DAC write index
            dac.writeIndex = value;
            dac.writeComponent = 0;
            break;
        case 0x3C9:  // DAC data: the entry changes once its third component is written
            dac.pending[dac.writeComponent++] = value & 63;
            if (dac.writeComponent == 3) {
                std::copy(dac.pending.begin(), dac.pending.end(), dac.entries.begin() + dac.writeIndex * 3);
                dac.writeComponent = 0;
                ++dac.writeIndex;
            }
            break;
        default:
            break;
    }
}

std::uint8_t portRead(std::uint16_t port) {
    pc::sync();
    pc::Dac& dac = machine.dac;
    switch (port) {
        case 0x3C8:
            return dac.writeIndex;
        case 0x3C9: {
            std::uint8_t value = dac.entries[dac.readIndex * 3 + dac.readComponent++];
            if (dac.readComponent == 3) {
                dac.readComponent = 0;
                ++dac.readIndex;
            }
            return value;
        }
        case 0x3DA:
            return pc::readInputStatus();
        default:
            return 0xFF;
    }
}

void videoPresentBegin() {
    pc::sync();
    std::int64_t time = pc::now();
    std::int64_t mark = machine.holdFrom + pc::ticksPerRefresh;
    if (!machine.setup.paceFree && machine.presents > 0 && time < mark) {
        pc::sleepUntil(mark);
        time = pc::now();
        // A real-time sleep may overshoot the mark; counting the next hold from the
        // mark keeps the overshoots from adding up until a refresh is lost.
        machine.holdFrom = mark;
    } else {
        machine.holdFrom = time;
    }
    machine.lastPresentTime = time;
}

void videoPresentEnd() {
    if (machine.setup.recorder)
        machine.setup.recorder->present(machine.presents, machine.lastPresentTime, videoSegmentA000,
                                        machine.dac.entries.data());
    ++machine.presents;
    // A seek to a present: once it is made, the replay ends at the next scan-out, the
    // first picture that shows it.
    if (machine.replaying && machine.replayPresent >= 0 && machine.presents > machine.replayPresent) {
        machine.virtualUntil = pc::scanOutTime(pc::firstRefreshAfter(machine.lastPresentTime));
        machine.replayPresent = -1;
    }
}

// ---- DOS and the C runtime ----------------------------------------------------------------

void dosPrintf(const char* format, ...) {
    pc::sync();
    va_list args;
    va_start(args, format);
    std::string bytes = pc::formatPrintf(format, args);
    va_end(args);
    std::size_t from = machine.console.size();
    machine.console += bytes;
    if (machine.mode == 3) machine.text.write(bytes);
    std::size_t& mirrored = pc::consoleMirrored;
    if (machine.setup.mirrorConsole && machine.console.size() > mirrored) {
        pc::consoleMirror(machine.console.substr(std::max(from, mirrored)));
        mirrored = machine.console.size();
    }
}

int dosKeyWaiting() {
    pc::sync();
    std::int64_t time = pc::now();
    bool waiting = (machine.setup.keyAt && time >= *machine.setup.keyAt) ||
                   (machine.keyAfterPresents && machine.presents >= *machine.keyAfterPresents);
    // A key pressed while a replay is on its way to the seek's moment waits for it.
    if (pc::keyDown && !machine.replaying) {
        pc::keepKeystroke(time, machine.presents);
        waiting = true;
    }
    if (!waiting) {
        pc::keepSnapshot();
        pc::pauseAheadIfDue();
    }
    return waiting ? 1 : 0;
}

void dosDelay(std::uint16_t milliseconds) {
    pc::sync();
    pc::sleepUntil(pc::now() + std::int64_t(milliseconds) * pc::ticksPerMs);
}

std::uint32_t dosCalendarSeconds() {
    pc::sync();
    return std::uint32_t(machine.calendarAtPowerOn + pc::now() / pc::ticksPerSecond);
}

void crtSeedRandom(std::uint32_t seed) {
    pc::sync();
    machine.randomState = machine.setup.seed ? *machine.setup.seed : seed;
    pc::keepSeed(std::uint16_t(machine.randomState));
}

int crtRandom() {
    return pc::nextDraw();
}

void crtRandomDraws(std::int16_t* draws, int count) {
    if (machine.randomSource) {
        for (int i = 0; i < count; ++i) draws[i] = std::int16_t(machine.randomSource());
        return;
    }
    portableRandomDraws(machine.randomState, draws, count);
}

void* dosAllocate(std::uint32_t bytes) {
    pc::sync();
    if (++machine.allocations == machine.failingAllocation) return nullptr;
    void* block = std::calloc(1, bytes);
    if (block) machine.blocks.push_back(pc::HeldBlock{block, bytes});
    return block;
}

void dosRelease(void* block) {
    if (pc::ahead.playing) return;  // the farewell played ahead keeps the live run's buffers
    auto held = std::find_if(machine.blocks.begin(), machine.blocks.end(),
                             [block](const pc::HeldBlock& held) { return held.address == block; });
    if (held != machine.blocks.end()) machine.blocks.erase(held);
    std::free(block);
}

void dosFatal(const char* message) {
    std::fprintf(stderr, "nocturn: %s\n", message);
    throw pc::ProcessExit{1};
}

void dosExit(int code) {
    pc::sync();
    throw pc::ProcessExit{code};
}
