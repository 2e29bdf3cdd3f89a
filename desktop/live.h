// live.h: the emulated PC playing on the real-time clock on a thread of its own, for
// a backend that shows it as it plays, once through (the terminal; the window runs
// its own thread, which the player's seeks restart, over the same mailbox).
//
// Every refresh the machine scans out goes to the --screenshot requests and into a
// mailbox that keeps only the latest picture: a backend that draws more slowly than
// 70 pictures a second shows the latest one and skips the rest, never queues them.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "capture/capture.h"
#include "platform/emulated/emulator.h"

namespace pc {

// How long a live backend keeps the farewell's text screen up after the show has
// ended, unless a key comes sooner (standard output keeps the same lines).
constexpr int farewellLingerMs = 1500;

// Before the show: whether every screenshot's file can be written. Returns 0, or the
// exit code after saying why not.
int checkScreenshots(Screenshots& screenshots);

// The mailbox between the machine's thread and the one that shows its pictures: it
// keeps only the latest picture scanned out (not those on the way to a seek's moment).
class LatestPicture {
public:
    explicit LatestPicture(const ScanOut& first) : latest_(first) {}
    // From the machine's thread: every scanned-out picture.
    void put(const ScanOut& picture);
    // When a picture has come since the last call, `shown` follows its refresh and
    // presents; when it also looks different from `shown` (or on the first call),
    // it is copied into `shown` whole and the result is true.
    bool takeChanged(ScanOut& shown);

private:
    std::mutex lock_;
    ScanOut latest_;
    std::uint64_t sequence_ = 0;
    std::uint64_t takenSequence_ = ~std::uint64_t(0);
    bool takenOnce_ = false;
};

class LiveMachine {
public:
    // The machine must be powered on. Starts the show on its own thread.
    explicit LiveMachine(Screenshots& screenshots);
    // Waits for the show's thread if finish() was not called.
    ~LiveMachine();
    LiveMachine(const LiveMachine&) = delete;
    LiveMachine& operator=(const LiveMachine&) = delete;

    // Whether the process has ended.
    bool finished() const { return finished_; }
    // When the latest scanned-out picture looks different from `shown` (or nothing has
    // been taken yet), copies it into `shown` and returns true.
    bool takeChanged(ScanOut& shown) { return latest_.takeChanged(shown); }
    // Waits for the show's thread and takes the screenshots of the final picture;
    // returns the process's exit code (1 when a screenshot failed after a clean exit).
    int finish();

private:
    Screenshots& screenshots_;
    LatestPicture latest_;
    std::int64_t lastRefresh_ = -1;
    std::atomic<bool> finished_{false};
    int exitCode_ = 0;
    std::int64_t exitTicks_ = 0;
    std::thread thread_;
};

}  // namespace pc
