// live.h: the live runner: the emulated PC playing on the real-time clock for a
// backend that shows it as it plays (the window, the terminal, the page), with the
// player's controls, the overlay, the farewell's linger and the replays a seek after
// the end asks for.
//
// Every refresh the machine scans out goes to the run's outputs (the desktop's
// --screenshot requests) and into a mailbox that keeps only the latest picture: a
// backend that draws more slowly than 70 pictures a second shows the latest one and
// skips the rest, never queues them.
//
// A backend keeps only what is its own: its drawing, its input events and its loop's
// sleeping (LiveScreen). The window and the terminal hand the runner their screen and
// it runs the loop (play); the page, whose event loop is the browser's, runs the show
// inline (run) and takes the pictures and the overlay from its exports.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/shot.h"
#include "pc/emulator.h"
#include "player/controls.h"

namespace player {

// How long a live backend keeps the farewell's text screen up after the show has
// ended, unless a key comes sooner (standard output keeps the same lines).
constexpr int farewellLingerMs = 1500;
// How long the word on a screenshot stays up.
constexpr int screenshotMessageMs = 2500;

// The mailbox between the machine's thread and the one that shows its pictures: it
// keeps only the latest picture scanned out (not those on the way to a seek's moment).
class LatestPicture {
public:
    // From the machine's thread: every scanned-out picture.
    void put(const pc::ScanOut& picture);
    // When a picture has come since the last call, `shown` follows its refresh and
    // presents; when it also looks different from `shown` (or on the first call),
    // it is copied into `shown` whole and the result is true.
    bool takeChanged(pc::ScanOut& shown);
    // A copy of the latest picture put.
    pc::ScanOut latest();
    // The pictures put so far.
    std::uint64_t count();
    // Whether a picture has come that takeChanged has not taken yet.
    bool waiting();

private:
    std::mutex lock_;
    pc::ScanOut latest_;
    std::uint64_t sequence_ = 0;
    std::uint64_t takenSequence_ = 0;
    bool takenOnce_ = false;
};

// What a run hands its pictures to besides the screen.
class LiveOutputs {
public:
    virtual ~LiveOutputs() = default;
    // Every scanned-out picture, those on the way to a seek's moment too, on the
    // show's thread (after the mailbox has it).
    virtual void scanOut(const pc::ScanOut& picture) = 0;
    // A run has ended cleanly at `exitTicks`; its last scan-out was `lastRefresh`.
    virtual void ended(std::int64_t exitTicks, std::int64_t lastRefresh) = 0;
    // The program's end after a clean exit; false when an output failed.
    virtual bool finish(std::int64_t exitTicks) = 0;
};

// What a backend does for play(): its input, its drawing, its loop's sleeping.
class LiveScreen {
public:
    struct Input {
        bool keystroke = false;         // a keystroke of the show's (or the window closed)
        bool closed = false;            // the window was closed
        std::vector<Control> controls;  // the player's keys, in order
        bool redraw = false;            // the screen needs drawing again (resized, exposed)
    };
    virtual ~LiveScreen() = default;
    // The input that came since the last call.
    virtual Input poll() = 0;
    // A new picture to show; present() shows it.
    virtual void update(const pc::ScanOut& picture) = 0;
    // The lines over the picture (none: nothing), on an opaque box (over a text screen)
    // or a translucent one; returns whether they changed.
    virtual bool setOverlay(const std::vector<std::string>& lines, bool opaque) = 0;
    // The lines of a hint at the picture's foot (none: nothing; the terminal shows
    // none); returns whether they changed.
    virtual bool setHint(const std::vector<std::string>&) { return false; }
    // Draws the picture and the overlay.
    virtual void present() = 0;
    // The window was closed: it goes at once (the show ends unseen).
    virtual void hide() {}
    // Until the next turn of the loop; `still`: paused with no seek under way, so
    // nothing changes until an event or wake().
    virtual void wait(bool still) = 0;
    // From the machine's thread: a picture the loop should show at once has come (a
    // seek's, a step's, any while the loop waits still); ends wait() early.
    virtual void wake() {}
    // The screenshot controls: writes the picture in that form; returns the lines to
    // show (a failure's reason too).
    virtual std::vector<std::string> screenshot(const pc::ScanOut& picture, capture::ShotForm form) = 0;
};

class LiveRunner {
public:
    // `outputs` may be null; it outlives the runner.
    explicit LiveRunner(LiveOutputs* outputs = nullptr) : outputs_(outputs) {}
    // Stops a run's thread left running (see play()) and waits for it.
    ~LiveRunner();
    LiveRunner(const LiveRunner&) = delete;
    LiveRunner& operator=(const LiveRunner&) = delete;

    // Powers the machine on: 0, or exit code 2 with the reason in `why`.
    static int powerOn(const pc::Setup& setup, std::string& why);

    // The whole live program on `screen`, from the machine powered on to the end: the
    // show on a thread of its own, the screen's loop on this one; after the end the
    // farewell lingers, and a seek asked for meanwhile replays the run. Returns the
    // exit code (1 when an output failed after a clean exit). A fault on either thread
    // (an exception) leaves it on this thread once the show's thread has ended (the
    // screen's fault stops the show at its next service call, with exit code 1), so
    // that the program reports it as it does every other fault.
    int play(LiveScreen& screen);

    // One run on this thread, for a host whose waits give its event loop back (the
    // page): from power-on, or replayed up to a seek asked for after the end. Returns
    // the run's exit code; the mailbox then holds the picture the run left.
    int run();

    // The pictures, for a backend that takes them itself (the page).
    LatestPicture& pictures() { return latest_; }
    // false: no scan-out reaches the mailbox or the outputs; the backend puts the
    // pictures it wants itself (pictures().put). The page's fast mode looks at them
    // only when it has its turn, and saves the machine making a picture of each of
    // thousands of refreshes a second and the mailbox copying it.
    void putEveryPicture(bool every) { putEvery_ = every; }

    // Whether play() keeps the final text screen up after the farewell until a key of
    // the show's or the window's close, rather than for the linger only; asked at the
    // end of each run. Unset: the linger only.
    void keepCreditsUp(std::function<bool()> wanted) { keepCreditsUp_ = std::move(wanted); }

private:
    void start();
    bool finished() const { return finished_; }
    // Waits for the run's thread; rethrows what ended it, if it threw.
    int join();
    // The whole of play() but for its faults.
    int playRuns(LiveScreen& screen);
    // After a fault on this thread: stops the run's thread, if it still runs, and waits.
    void abandon() noexcept;
    // The player's keys of one turn; returns whether the screen needs drawing again.
    bool handle(LiveScreen& screen, const std::vector<Control>& controls);
    bool updateOverlay(LiveScreen& screen);
    void beginRun();
    void endRun();

    LiveOutputs* outputs_;
    LatestPicture latest_;
    pc::ScanOut shown_;
    std::int64_t lastRefresh_ = -1;
    std::atomic<bool> finished_{false};
    bool putEvery_ = true;
    int exitCode_ = 0;
    std::int64_t exitTicks_ = 0;
    std::thread thread_;
    // The screen play() wakes when a seek's picture, or one while it waits still, comes.
    LiveScreen* wakes_ = nullptr;
    std::atomic<bool> waitingStill_{false};
    std::int64_t wokenSeeks_ = 0;  // the machine's thread only
    std::exception_ptr fault_;  // what the run's thread threw (null: it returned)
    // The overlay: the information, the help and a passing word.
    bool infoOn_ = false, helpOn_ = false;
    std::vector<std::string> message_;
    std::function<bool()> keepCreditsUp_;
    bool closed_ = false;     // the window was closed
    bool secondKey_ = false;  // a key came after the one the show took
    std::chrono::steady_clock::time_point messageUntil_;
};

}  // namespace player
