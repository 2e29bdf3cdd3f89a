// live.cpp: the live runner.
#include "player/live.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "pc/render.h"
#include "timeline/player_clock.h"
#include "timeline/run.h"

namespace player {

void LatestPicture::put(const pc::ScanOut& picture) {
    // Pictures on the way to a seek's moment are for the outputs only.
    if (picture.replay) return;
    std::lock_guard<std::mutex> hold(lock_);
    latest_ = picture;
    ++sequence_;
}

bool LatestPicture::takeChanged(pc::ScanOut& shown) {
    std::lock_guard<std::mutex> hold(lock_);
    if (sequence_ == takenSequence_) return false;
    takenSequence_ = sequence_;
    bool changed = !takenOnce_ || !pc::samePicture(latest_, shown);
    takenOnce_ = true;
    // The information follows every refresh, even one that changes no pixel.
    shown.refresh = latest_.refresh;
    shown.presents = latest_.presents;
    if (changed) shown = latest_;
    return changed;
}

pc::ScanOut LatestPicture::latest() {
    std::lock_guard<std::mutex> hold(lock_);
    return latest_;
}

std::uint64_t LatestPicture::count() {
    std::lock_guard<std::mutex> hold(lock_);
    return sequence_;
}

bool LatestPicture::waiting() {
    std::lock_guard<std::mutex> hold(lock_);
    return sequence_ != takenSequence_;
}

LiveRunner::~LiveRunner() {
    abandon();
}

int LiveRunner::powerOn(const pc::Setup& setup, std::string& why) {
    try {
        timeline::powerOn(setup);
    } catch (const std::runtime_error& error) {
        why = error.what();
        return 2;
    }
    return 0;
}

// The mailbox starts with the machine's picture as it stands; every scan-out of the
// run goes to it and to the outputs.
void LiveRunner::beginRun() {
    latest_.put(pc::currentPicture());
    if (!putEvery_) return;
    pc::setScanOutSink([this](const pc::ScanOut& picture) {
        lastRefresh_ = picture.refresh;
        latest_.put(picture);
        // Playing, the loop keeps to the host's refresh and finds each picture there;
        // the first picture of a seek, and any while it waits for an event, wakes it,
        // so that it is on screen within a refresh of the key.
        if (wakes_ && !picture.replay && (picture.seeks != wokenSeeks_ || waitingStill_)) {
            wokenSeeks_ = picture.seeks;
            wakes_->wake();
        }
        if (outputs_) outputs_->scanOut(picture);
    });
}

// The run's end: its final picture's second goes to the outputs, and the mailbox
// holds the picture the run left.
void LiveRunner::endRun() {
    pc::setScanOutSink(nullptr);
    if (exitCode_ == 0 && outputs_) outputs_->ended(exitTicks_, lastRefresh_);
    latest_.put(pc::currentPicture());
}

void LiveRunner::start() {
    beginRun();
    finished_ = false;
    fault_ = nullptr;
    thread_ = std::thread([this] {
        // An exception must not leave a thread's function (the program would end at
        // once, its partial files left): join() hands it to the player's thread.
        try {
            exitCode_ = timeline::runProcess();
        } catch (...) {
            fault_ = std::current_exception();
        }
        exitTicks_ = pc::now();
        finished_ = true;
    });
}

int LiveRunner::join() {
    thread_.join();
    if (fault_) {
        pc::setScanOutSink(nullptr);
        std::rethrow_exception(std::exchange(fault_, nullptr));
    }
    endRun();
    return exitCode_;
}

void LiveRunner::abandon() noexcept {
    if (!thread_.joinable()) return;
    // The show would otherwise play on unseen to its end before the fault is told.
    pc::requestTerminate(1);
    thread_.join();
    pc::setScanOutSink(nullptr);
    fault_ = nullptr;
}

int LiveRunner::run() {
    beginRun();
    exitCode_ = timeline::runProcess();
    exitTicks_ = pc::now();
    endRun();
    return exitCode_;
}

bool LiveRunner::handle(LiveScreen& screen, const std::vector<Control>& controls) {
    for (Control control : controls) {
        // No key's action ends the program: what fails is said on screen and in the
        // terminal, and the show goes on.
        try {
            switch (control) {
                case Control::screenshot:
                case Control::screenshotExact:
                    message_ = screen.screenshot(finished_ ? pc::currentPicture() : shown_,
                                                 control == Control::screenshot ? capture::ShotForm::seen : capture::ShotForm::exact);
                    // A failure's reason stays up long enough to be read.
                    messageUntil_ = std::chrono::steady_clock::now() +
                                    std::chrono::milliseconds(screenshotMessageMs * (message_.size() > 1 ? 2 : 1));
                    break;
                case Control::info:
                    infoOn_ = !infoOn_;
                    break;
                case Control::help:
                    helpOn_ = !helpOn_;
                    break;
                default:
                    // The controls act on the latest picture, and the information follows it.
                    applyControl(control, shown_);
                    break;
            }
        } catch (const std::exception& error) {
            std::fprintf(stderr, "nocturn: %s\n", error.what());
            message_ = {"That key failed:", error.what()};
            messageUntil_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(screenshotMessageMs);
        }
    }
    return !controls.empty();
}

bool LiveRunner::updateOverlay(LiveScreen& screen) {
    if (!message_.empty() && std::chrono::steady_clock::now() >= messageUntil_) message_.clear();
    return screen.setOverlay(overlayLines(shown_, infoOn_, helpOn_, message_), shown_.mode != 0x13);
}

int LiveRunner::play(LiveScreen& screen) {
    wakes_ = &screen;
    try {
        int code = playRuns(screen);
        wakes_ = nullptr;
        return code;
    } catch (...) {
        abandon();
        wakes_ = nullptr;
        throw;
    }
}

int LiveRunner::playRuns(LiveScreen& screen) {
    for (;;) {
        start();
        // Each turn draws the latest scanned-out picture, unless it shows nothing new
        // (most refreshes of the text screen and of the holds).
        secondKey_ = false;
        screen.setHint({});
        while (!finished()) {
            LiveScreen::Input input = screen.poll();
            if (input.closed && !closed_) {
                // Closed: the window goes at once; the show takes the close as its key
                // and ends unseen, its credits on the console.
                closed_ = true;
                screen.hide();
            }
            if (input.keystroke) {
                // A key after the one the show has taken (in the farewell's fade) is
                // kept: it is the key that closes the credits.
                if (timeline::keystrokeSeen()) secondKey_ = true;
                pc::pressKey();
            }
            if (closed_) {
                screen.wait(false);
                continue;
            }
            bool redraw = input.redraw;
            if (latest_.takeChanged(shown_)) {
                screen.update(shown_);
                redraw = true;
            }
            redraw = handle(screen, input.controls) || redraw;
            redraw = updateOverlay(screen) || redraw;
            if (redraw) screen.present();
            // Paused, the picture stays: wait for an event rather than for every refresh.
            // The flag is up before the test, so a picture that comes between the two
            // wakes the wait (a seek that ended meanwhile is not missed).
            waitingStill_ = true;
            bool still = timeline::paused() && !timeline::seeking() && !latest_.waiting();
            waitingStill_ = still;
            screen.wait(still);
            waitingStill_ = false;
        }
        join();
        if (pc::terminateRequested() != 0 || closed_) break;

        // The farewell's text screen, as the machine left it. Kept up (as DOS left the
        // credits at its prompt) until a key of the show's or the window's close, or
        // else until the end of the linger, a new key or the close; paused, it stays
        // until played on, and a control keeps it up for another linger. The player's
        // keys work here: a seek replays the run.
        shown_ = pc::currentPicture();
        screen.update(shown_);
        updateOverlay(screen);
        screen.present();
        bool replay = false;
        auto linger = std::chrono::milliseconds(farewellLingerMs);
        auto until = std::chrono::steady_clock::now() + linger;
        while (pc::terminateRequested() == 0 && !secondKey_) {
            bool stays = keepCreditsUp_ && keepCreditsUp_();
            // Kept up, the player says how to go back and how to close.
            if (screen.setHint(stays ? endHintLines() : std::vector<std::string>{})) screen.present();
            if (!stays && !timeline::paused() && std::chrono::steady_clock::now() >= until) break;
            LiveScreen::Input input = screen.poll();
            if (input.keystroke || input.closed) break;
            bool redraw = handle(screen, input.controls) || input.redraw;
            if (timeline::seeking()) {
                replay = true;
                break;
            }
            if (!timeline::paused() && !input.controls.empty())
                until = std::max(until, std::chrono::steady_clock::now() + linger);
            if (updateOverlay(screen) || redraw) screen.present();
            // Kept up, nothing changes until an event (or a passing word's end).
            screen.wait(stays && message_.empty());
        }
        if (!replay) break;
    }
    if (exitCode_ == 0 && outputs_ && !outputs_->finish(exitTicks_)) exitCode_ = 1;
    return exitCode_;
}

}  // namespace player
