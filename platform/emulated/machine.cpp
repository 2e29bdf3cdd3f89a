// machine.cpp: the emulated PC behind machine.h.
//
// A VGA adapter (mode set, the DAC with its index registers, the input status
// register, the 64 KB graphics window, an 80x25 text screen coloured through the
// DAC) and the DOS services of a C runtime, on one clock of VGA dot clocks. The
// clock is virtual headless (it moves only when the show waits) and real time in
// the window; both keep the same refresh and retrace timetable, and both scan the
// picture out at the start of every retrace. The real-time clock is the player's
// (player_clock.cpp), which can stop it; a seek it asks for is taken up here, by
// replaying the run on the virtual clock up to a moment and going on in real time
// from there (replay.h).
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <limits>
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
#include "platform/emulated/replay.h"
#include "platform/emulated/test_hooks.h"
#include "platform/machine.h"
#include "platform/random.h"
#include "show/driver.h"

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
    std::vector<void*> blocks;  // held by the show; a seek gives them back
    std::int64_t seeks = 0;     // seeks taken up since power-on
    std::string console;
};

Machine machine;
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

bool virtualClock() {
    return !machine.setup.realTime || machine.replaying;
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

// Where a service call meets the clock: a termination or a seek asked for ends the
// run here, and on the real-time clock the refreshes due by now are scanned out.
// Every service that touches the screen, the DAC, the console, the clock or memory
// starts here. Those that do not: the random draws (they only compute),
// videoPresentEnd (it follows videoPresentBegin, which did), dosRelease (it only
// gives memory back, also on the way out), dosFatal (it ends the process anyway), and
// the report's queries (answers.cpp: fixed answers).
void sync() {
    abandonRunIfAsked();
    if (!virtualClock()) scanOutUpTo(realTicks());
}

// A replay has reached its moment: the clock goes on in real time from there.
void endReplay() {
    machine.replaying = false;
    setRealClock(machine.clock);
    replayReached();
}

// The virtual clock moves on to `target`, scanning out the refreshes on the way.
// Returns false when a replay reached its moment first: the clock is then the real
// one, and the rest of the wait is in real time.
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

// One slice of a real-time wait for `target`, which the clock at `current` has not
// reached: short, so that a key, a signal or a due scan-out is seen promptly.
void sleepSlice(std::int64_t current, std::int64_t target) {
    std::int64_t until = std::min(target, scanOutTime(machine.nextRefresh));
    std::int64_t waitTicks = std::min<std::int64_t>(until - current, 10 * ticksPerMs);
    sleepFor(waitTicks * 1000000000 / ticksPerSecond + 1);
}

// Waits until the clock reads `target`, scanning out the refreshes on the way; on the
// real-time clock it stands still while the player is paused.
void sleepUntil(std::int64_t target) {
    if (virtualClock() && advanceVirtualClock(target)) return;
    for (;;) {
        abandonRunIfAsked();
        std::int64_t current = realTicks();
        scanOutUpTo(current);
        if (current >= target) return;
        if (holdWhilePaused(keyDown)) continue;
        sleepSlice(current, target);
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
        // The read completes at the boundary, even if a real-time sleep overshoots it:
        // a retrace lasts only 64 us, and a poller on the adapter never misses one.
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
    for (void* block : machine.blocks) std::free(block);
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

// Takes up the seek asked for: the machine starts the run over from power-on with what
// the run keeps, on the virtual clock up to the seek's moment.
void beginReplay() {
    ReplayPlan plan = takeUpSeek();
    if (plan.setup.recorder) plan.setup.recorder->restart();
    startMachine(plan.setup, plan.calendar);
    aimReplay(plan);
}

}  // namespace

// ---- Emulator interface ------------------------------------------------------------------

void powerOn(const Setup& setup) {
    std::time_t calendar = std::time(nullptr);
    startPlayerClock(setup, calendar);
    consoleMirrored = 0;
    // A termination asked for before power-on (a signal while the outputs were being
    // set up) still holds: the show stops at its first service call.
    startMachine(setup, calendar);
}

int runProcess() {
    int code = 0;
    for (;;) {
        if (seekWaiting()) beginReplay();
        try {
            allocateBuffers();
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
    return virtualClock() ? machine.clock : realTicks();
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
    if (block) machine.blocks.push_back(block);
    return block;
}

void dosRelease(void* block) {
    auto held = std::find(machine.blocks.begin(), machine.blocks.end(), block);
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
