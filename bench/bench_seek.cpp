// bench_seek.cpp: how long a seek takes in the window, in-process: the machine plays
// in real time on a thread of its own, as the window runs it, paused; each case times
// from the seek (the key) to the first picture of it scanned out, the one the window
// draws next. Paused, the machine first plays the show ahead and keeps its snapshots
// (the counter snapshots_ms: how long that took, from power-on); BM_SeekFromPowerOn
// gives the same seeks with snapshots off, every seek replaying the run from power-on,
// as before they were kept.
//
// Cases: from 1 s to 10 s, 30 s and 60 s; and Page Down from the END still to the
// END twist, the last scene (a seek to its first present).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "pc/emulator.h"
#include "pc/test_hooks.h"
#include "show/scenes.h"
#include "timeline/player_clock.h"
#include "timeline/run.h"
#include "timeline/test_hooks.h"

namespace {

using Clock = std::chrono::steady_clock;

// The machine on its thread: it plays, and after the process's end waits for a seek
// (as the window does) and replays.
class LiveMachine {
public:
    explicit LiveMachine(bool snapshots) {
        timeline::keepSnapshots(snapshots);
        pc::Setup setup;
        setup.realTime = true;
        setup.mirrorConsole = false;
        setup.seed = 1;
        pc::cancelTerminate();
        pc::setScanOutSink([this](const pc::ScanOut& picture) { onScanOut(picture); });
        timeline::powerOn(setup);
        thread = std::thread([this] {
            while (!stopping) {
                timeline::runProcess();
                while (!stopping && !timeline::seeking()) std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    ~LiveMachine() {
        stopping = true;
        pc::requestTerminate(99);
        thread.join();
        pc::setScanOutSink(nullptr);
        pc::cancelTerminate();
        timeline::keepSnapshots(true);
    }

    // Seeks and waits for the seek's picture; returns the seconds it took.
    template <typename Seek>
    double timeSeek(Seek seek) {
        std::unique_lock<std::mutex> hold(lock);
        awaited = timeline::seeksAsked() + 1;
        shown = false;
        const Clock::time_point begin = Clock::now();
        seek();
        seen.wait(hold, [this] { return shown; });
        return std::chrono::duration<double>(shownAt - begin).count();
    }

private:
    void onScanOut(const pc::ScanOut& picture) {
        if (picture.replay) return;
        std::lock_guard<std::mutex> hold(lock);
        if (shown || picture.seeks < awaited) return;
        shownAt = Clock::now();
        shown = true;
        seen.notify_all();
    }

    std::thread thread;
    std::atomic<bool> stopping{false};
    std::mutex lock;
    std::condition_variable seen;
    std::int64_t awaited = 1 << 30;
    bool shown = false;
    Clock::time_point shownAt;
};

std::int64_t firstPresentOf(int scene) {
    std::int64_t first = 0;
    for (int n = 1; n < scene; ++n) first += showScenes[n - 1].frames;
    return first;
}

// state.range(0): the seek's target in seconds, or 0 for Page Down to the last scene.
void seekCase(benchmark::State& state, bool snapshots) {
    const Clock::time_point begin = Clock::now();
    LiveMachine machine(snapshots);
    timeline::setPaused(true);
    if (snapshots) {
        // Paused, the machine plays ahead until it has every snapshot.
        while (!timeline::snapshotsKept().complete) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double keptAfter = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    const bool pageDown = state.range(0) == 0;
    for (auto _ : state) {
        if (pageDown)
            machine.timeSeek([] { timeline::seekToPresent(firstPresentOf(sceneCount - 1)); });
        else
            machine.timeSeek([] { timeline::seekTo(pc::secondsToTicks(1)); });
        const double seconds = machine.timeSeek([&] {
            if (pageDown)
                timeline::seekToPresent(firstPresentOf(sceneCount));
            else
                timeline::seekTo(pc::secondsToTicks(double(state.range(0))));
        });
        state.SetIterationTime(seconds);
    }
    if (snapshots) {
        const timeline::SnapshotsKept kept = timeline::snapshotsKept();
        state.counters["snapshots"] = double(kept.moments.size());
        state.counters["snapshot_MiB"] = double(kept.bytes) / double(1 << 20);
        state.counters["snapshots_ms"] = keptAfter;
    }
}

void BM_Seek(benchmark::State& state) {
    seekCase(state, true);
}
BENCHMARK(BM_Seek)->Arg(10)->Arg(30)->Arg(60)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SeekFromPowerOn(benchmark::State& state) {
    seekCase(state, false);
}
BENCHMARK(BM_SeekFromPowerOn)->Arg(10)->Arg(30)->Arg(60)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
