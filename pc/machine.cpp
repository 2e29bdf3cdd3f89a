// machine.cpp: the emulated PC behind machine.h: its clock and scan-out, its power-on,
// and its sides for the backends (emulator.h) and for the timeline (hooks.h). The VGA
// adapter is vga.cpp, the DOS services and the runtime dos.cpp.
//
// One clock of VGA dot clocks. It is virtual: it moves only when the show waits, and
// work takes no time. In a real-time run (the window) a wait also ends no sooner than
// the real-time clock, which the hooks hold it to (the player's clock, timeline/), and
// every refresh is scanned out when that clock reaches its retrace: so the window shows
// the pictures of a headless run at the moments a headless run shows them. A replay
// runs on the virtual clock up to its moment and goes on in real time from there.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

#include "pc/console.h"
#include "pc/emulator.h"
#include "pc/hooks.h"
#include "pc/state.h"
#include "pc/test_hooks.h"
#include "platform/machine.h"

std::uint8_t videoSegmentA000[65536];

namespace pc {

Machine machine;
std::atomic<bool> hostKeyDown{false};
std::atomic<int> terminateCode{0};
std::size_t consoleMirrored = 0;

namespace {

Hooks plainPc;
Hooks* currentHooks = &plainPc;
ScanOut picture;

// ---- The clock ------------------------------------------------------------------------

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
        // On the way to a replay's moment every picture but the last is the replay's.
        picture.replay = machine.replaying && scanOutTime(picture.refresh + 1) <= machine.virtualUntil;
        machine.sink(picture);
    }
    picture.replay = false;
}

// The virtual clock moves on to `target`, scanning out the refreshes on the way.
// Returns false when a replay reached its moment first: the rest of the wait is then
// held to the real-time clock.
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
    hostKeyDown = false;
    std::memset(videoSegmentA000, 0, sizeof videoSegmentA000);
    loadTextColours();
    machine.text.clear();
}

}  // namespace

Hooks& hooks() {
    return *currentHooks;
}

// Waits until the clock reads `target`, scanning out the refreshes on the way; in real
// time each of them, and the end, once the real-time clock has reached it.
void sleepUntil(std::int64_t target) {
    if ((!machine.setup.realTime || machine.replaying) && advanceVirtualClock(target)) return;
    while (machine.clock < target) {
        std::int64_t step = std::min(target, scanOutTime(machine.nextRefresh));
        hooks().waitForRealTime(step);
        scanOutUpTo(step);
        machine.clock = step;
    }
}

// ---- The timeline's side ------------------------------------------------------------------

void setHooks(Hooks* hooks) {
    currentHooks = hooks ? hooks : &plainPc;
}

void powerOn(const Setup& setup, std::time_t calendar) {
    consoleMirrored = 0;
    startMachine(setup, calendar);
}

void powerOnAgain(const Setup& setup, std::time_t calendar) {
    startMachine(setup, calendar);
}

// A termination (ProcessExit) asked for abandons the run here, and so does whatever
// the hook throws.
void abandonRunIfAsked() {
    if (int code = terminateCode.load()) throw ProcessExit{code};
    hooks().serviceCall();
}

int endProcess(int code) {
    consoleFlush();
    if (machine.setup.recorder && !machine.setup.recorder->finish(code) && code == 0) code = 1;
    return code;
}

void replayUntil(std::int64_t ticks) {
    machine.replaying = true;
    machine.virtualUntil = ticks;
}

bool replaying() {
    return machine.replaying;
}

void endReplay() {
    machine.replaying = false;
    hooks().replayEnded();
}

void setPictureSeeks(std::int64_t seeks) {
    machine.seeks = seeks;
}

bool keyIsDown() {
    return hostKeyDown;
}

bool randomSourceSet() {
    return bool(machine.randomSource);
}

bool blocksHeld() {
    return !machine.blocks.empty();
}

std::int64_t nextRefresh() {
    return machine.nextRefresh;
}

std::shared_ptr<const MachineState> saveMachineState() {
    return std::make_shared<const MachineState>(static_cast<const MachineState&>(machine));
}

void restoreMachineState(const MachineState& state) {
    static_cast<MachineState&>(machine) = state;
}

std::size_t machineStateBytes() {
    return sizeof(MachineState);
}

void playAside(const MachineState& from, const std::function<void()>& play) {
    struct PutBack {
        Machine live = std::move(machine);
        ~PutBack() { machine = std::move(live); }
    } putBack;
    machine = Machine{};
    static_cast<MachineState&>(machine) = from;
    machine.setup = putBack.live.setup;
    machine.setup.recorder = nullptr;
    machine.setup.mirrorConsole = false;
    machine.failingAllocation = putBack.live.failingAllocation;
    machine.blocks = putBack.live.blocks;
    machine.seeks = putBack.live.seeks;
    machine.aside = true;
    replayUntil(std::numeric_limits<std::int64_t>::max());
    play();
}

// ---- The backends' side ---------------------------------------------------------------------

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
    hostKeyDown = true;
}

void requestTerminate(int code) {
    int expected = 0;
    terminateCode.compare_exchange_strong(expected, code);
}

int terminateRequested() {
    return terminateCode.load();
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

// ---- The tests' side ------------------------------------------------------------------------

void setRandomSource(std::function<int()> source) {
    machine.randomSource = std::move(source);
}

void cancelTerminate() {
    terminateCode = 0;
}

void failAllocation(int n) {
    machine.failingAllocation = n;
}

void advanceClockTo(std::int64_t ticks) {
    sleepUntil(ticks);
}

}  // namespace pc
