// emulator.h: the emulated PC as its backends and the tests drive it.
//
// The show talks to the machine through machine.h only. This header is the other
// side: the clock the machine runs on, the picture it scans out at every refresh,
// the keyboard. A run's power-on, its process and the player's pause, step and seek
// are the timeline's (timeline/run.h, timeline/player_clock.h); the hooks the tests
// use to script the machine are test_hooks.h.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pc {

// ---- Time ----------------------------------------------------------------------------
// The clock counts VGA dot clocks of 25.175 MHz from power-on. Refresh k starts at
// k * ticksPerRefresh (800 dots x 449 lines, about 70.086 Hz); its vertical retrace
// spans [k * ticksPerRefresh + retraceBegin, k * ticksPerRefresh + retraceFinish).
constexpr std::int64_t ticksPerSecond = 25175000;
constexpr std::int64_t ticksPerMs = 25175;
constexpr std::int64_t ticksPerRefresh = 800 * 449;
constexpr std::int64_t retraceBegin = 412 * 800;
constexpr std::int64_t retraceFinish = 414 * 800;

// Whole microseconds of a clock reading: floor(ticks * 40 / 1007).
constexpr std::int64_t ticksToMicroseconds(std::int64_t ticks) {
    return ticks * 40 / 1007;
}

// A moment of the clock given in seconds, to the nearest dot clock.
inline std::int64_t secondsToTicks(double seconds) {
    return std::llround(seconds * double(ticksPerSecond));
}

// The moment refresh k scans its picture out: the start of its retrace.
constexpr std::int64_t scanOutTime(std::int64_t refresh) {
    return refresh * ticksPerRefresh + retraceBegin;
}

// The refresh that a moment shows: the last whose scan-out is at or before it (refresh
// 0 for moments before the first scan-out).
constexpr std::int64_t refreshShownAt(std::int64_t ticks) {
    return ticks < scanOutTime(0) ? 0 : (ticks - retraceBegin) / ticksPerRefresh;
}

// The first refresh whose scan-out comes after a moment.
constexpr std::int64_t firstRefreshAfter(std::int64_t ticks) {
    return ticks < scanOutTime(0) ? 0 : (ticks - retraceBegin) / ticksPerRefresh + 1;
}

// ---- The picture -----------------------------------------------------------------------
constexpr int textColumns = 80;
constexpr int textRows = 25;

// What one refresh shows: the mode, the video memory, the DAC and the text screen
// as they stood at the start of its retrace.
struct ScanOut {
    std::int64_t refresh = 0;
    std::uint8_t mode = 3;
    std::array<std::uint8_t, 64000> vram{};
    std::array<std::uint8_t, 768> dac{};
    std::array<std::uint16_t, textColumns * textRows> text{};  // code | attribute << 8
    std::uint8_t cursorColumn = 0;  // the text cursor, where DOS writes next
    std::uint8_t cursorRow = 0;
    std::int64_t presents = 0;  // presents made before this scan-out
    // Scanned out on the way to a seek's moment: not a picture to put on screen (the
    // captures still see it; the seek's own picture is not marked).
    bool replay = false;
    // Seeks asked for since power-on that this picture's run has taken up: a picture
    // with fewer than a control's seek was on screen before it.
    std::int64_t seeks = 0;
};

// ---- Setting up a run ------------------------------------------------------------------
// Hears of every present, after the copy into video memory, and of the process's end
// (the trace, capture/trace.h). The machine holds it for the run and drops it at the
// next power-on, which abandons an unfinished record.
struct PresentRecorder {
    virtual ~PresentRecorder() = default;
    // Present n, made at `ticks`: the 64000 bytes of video memory and the 768 DAC bytes.
    virtual void present(std::int64_t n, std::int64_t ticks, const std::uint8_t* vram, const std::uint8_t* dac) = 0;
    // The process ended with `code`; false when the record could not be completed.
    virtual bool finish(int code) = 0;
    // A seek starts the run over from power-on: what was recorded so far is dropped.
    virtual void restart() {}
};

struct Setup {
    bool realTime = false;               // window: the clock is real time; otherwise virtual
    bool paceFree = false;               // --pace free: no hold between presents
    std::optional<std::uint16_t> seed;   // --seed: replaces the clock's seconds as the seed
    std::optional<std::int64_t> keyAt;   // --key-at, in ticks: a keystroke waits from then on
    std::shared_ptr<PresentRecorder> recorder;  // --trace (null: no record)
    bool mirrorConsole = true;           // console text also on standard output
    bool pointingDevice = false;         // a mouse is there (the window), for the report
    // Real time on a host with primitives of its own (the browser): its clock in
    // nanoseconds, which may stand still (a hidden page), and its sleep, which must
    // let the host run. Null: std::chrono::steady_clock and std::this_thread::sleep_for.
    std::function<std::int64_t()> hostClock;
    std::function<void(std::int64_t nanoseconds)> hostSleep;
    // Ends the host's sleep at once, for the player's controls (null: a sleep lasts
    // at most 100 ms while the clock stands still, which is how long a control may wait).
    std::function<void()> hostWake;
};

// Thrown by dosExit and dosFatal (and by any service once a termination is asked
// for); the timeline's runProcess catches it. The show's code never sees it.
struct ProcessExit {
    int code;
};
// A run is powered on and played by the timeline (timeline/run.h: powerOn, runProcess).

// ---- While it runs ------------------------------------------------------------------
std::int64_t now();
// The setup the machine was last powered on with.
const Setup& currentSetup();
// Called for every scanned-out refresh, on the show's thread (null: nobody watches).
void setScanOutSink(std::function<void(const ScanOut&)> sink);
// A keystroke is waiting from now on (thread-safe).
void pressKey();
// Ends the process at the show's next service call with this code (thread-safe,
// async-signal-safe).
void requestTerminate(int code);
// The code asked for by requestTerminate, or 0.
int terminateRequested();

// The errno of the first write of the console text to standard output that failed
// (the mirror), or 0.
int consoleMirrorError();
// Everything written to the console since power-on, as the show's bytes.
const std::string& consoleLog();
// The current state, as a refresh would scan it out now (the show's thread, or once
// the process has ended).
const ScanOut& currentPicture();
// The number of presents so far.
std::int64_t presentCount();

}  // namespace pc
