// test_player_clock.cpp: the player's clock in-process, on the host clock of
// player_runs.h: paused it stands still, a step shows exactly one more refresh, and a
// seek starts the trace over.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "capture/trace.h"
#include "pc/emulator.h"
#include "player_runs.h"
#include "support.h"
#include "timeline/player_clock.h"

namespace {

using playerRuns::expectSamePicture;
using playerRuns::RealTimeRun;
using playerRuns::seconds;

// ---- Pause and step --------------------------------------------------------------------

TEST(Player, PausedTheClockStandsStillAndAStepShowsExactlyOneMoreRefresh) {
    // The same run unpaused: its refreshes 601 to 603.
    RealTimeRun plain;
    std::map<std::int64_t, pc::ScanOut> unpaused;
    plain.onScanOut = [&](const pc::ScanOut& picture) {
        if (picture.refresh > 600 && picture.refresh <= 603) unpaused[picture.refresh] = picture;
        if (picture.refresh == 700) pc::requestTerminate(99);
    };
    EXPECT_EQ(plain.play(plain.setup()), 99);
    ASSERT_EQ(unpaused.size(), 3u);

    RealTimeRun run;
    std::vector<pc::ScanOut> seen;
    std::int64_t pausedAt = -1, presentsAt = -1;
    int sleeps = 0;
    std::vector<std::string> faults;
    run.onScanOut = [&](const pc::ScanOut& picture) {
        seen.push_back(picture);
        if (picture.refresh == 600) timeline::setPaused(true);
    };
    run.onSleep = [&] {
        if (!timeline::paused()) return;
        if (pausedAt < 0) {
            pausedAt = pc::now();
            presentsAt = pc::presentCount();
        }
        ++sleeps;
        if (pc::now() != pausedAt) faults.push_back("the clock moved while paused");
        if (pc::presentCount() != presentsAt) faults.push_back("a present was made while paused");
        // Sleeps 1-4: nothing; 5 and 9: a step each; 13: play on.
        if (sleeps == 4 && seen.back().refresh != 600) faults.push_back("a refresh was scanned out while paused");
        if (sleeps == 5 || sleeps == 9) {
            timeline::stepRefresh();
            pausedAt = -1;
        }
        if (sleeps == 13) timeline::setPaused(false);
    };
    // Once playing again, the run stops at refresh 700.
    auto scanOut = run.onScanOut;
    run.onScanOut = [&](const pc::ScanOut& picture) {
        scanOut(picture);
        if (picture.refresh == 700) pc::requestTerminate(99);
    };
    EXPECT_EQ(run.play(run.setup()), 99);
    EXPECT_TRUE(faults.empty()) << faults.front();
    EXPECT_GE(run.hostNs, std::int64_t(12) * 100'000'000) << "the host's time went on";
    // Each step scanned out exactly the next refresh, the same picture as unpaused.
    std::vector<std::int64_t> order;
    for (const pc::ScanOut& picture : seen)
        if (picture.refresh > 598 && picture.refresh < 604) order.push_back(picture.refresh);
    EXPECT_EQ(order, (std::vector<std::int64_t>{599, 600, 601, 602, 603}));
    for (const pc::ScanOut& picture : seen)
        if (unpaused.count(picture.refresh))
            expectSamePicture(picture, unpaused[picture.refresh], "refresh " + std::to_string(picture.refresh));
}

TEST(Player, AStepWhilePlayingPauses) {
    RealTimeRun run;
    std::int64_t stoppedAt = -1;
    int sleepsPaused = 0;
    run.onScanOut = [&](const pc::ScanOut& picture) {
        if (picture.refresh == 300) timeline::stepRefresh();
    };
    run.onSleep = [&] {
        if (!timeline::paused()) return;
        if (stoppedAt < 0) stoppedAt = pc::now();
        EXPECT_EQ(pc::now(), stoppedAt);
        if (++sleepsPaused == 3) pc::requestTerminate(99);
    };
    EXPECT_EQ(run.play(run.setup()), 99);
    EXPECT_EQ(sleepsPaused, 3);
    timeline::setPaused(false);
}

// A seek starts the trace over: it holds one run from power-on, its presents counted
// once each, not the presents before the seek as well.
TEST(Player, ASeekStartsTheTraceOver) {
    std::string path = test::temporaryPath("player-trace.txt");
    RealTimeRun run;
    pc::Setup setup = run.setup(seconds(9));
    setup.recorder = capture::openTrace(path);
    bool asked = false;
    run.onScanOut = [&](const pc::ScanOut& picture) {
        if (!asked && picture.refresh == 500) {
            asked = true;
            timeline::seekTo(seconds(3));
        }
    };
    EXPECT_EQ(run.play(setup), 0);
    std::ifstream trace(path);
    std::string line;
    std::int64_t expected = 0;
    while (std::getline(trace, line) && line.rfind("exit", 0) != 0) {
        ASSERT_EQ(std::stoll(line), expected) << line;
        ++expected;
    }
    EXPECT_EQ(line, "exit 0");
    EXPECT_EQ(expected, pc::presentCount());
    std::remove(path.c_str());
}

}  // namespace
