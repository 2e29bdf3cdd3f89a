// player_runs.h: what the player's tests share (test_player.cpp: the seeks;
// test_player_clock.cpp: pause, step and the trace over a seek): headless runs and runs
// on a host clock of the test's own, which moves only when the machine sleeps, so a run
// "in real time" takes no real time and repeats exactly.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pc/emulator.h"
#include "pc/test_hooks.h"
#include "timeline/run.h"

namespace playerRuns {

constexpr std::uint16_t seed = 4242;

inline std::int64_t seconds(double s) {
    return pc::secondsToTicks(s);
}

struct PresentTimes : pc::PresentRecorder {
    std::vector<std::int64_t> ticks;
    void present(std::int64_t, std::int64_t at, const std::uint8_t*, const std::uint8_t*) override {
        ticks.push_back(at);
    }
    bool finish(int) override { return true; }
};

// A headless run: the moments of its presents, its end, and the pictures of the
// refreshes asked for.
struct Headless {
    std::vector<std::int64_t> presents;
    std::int64_t end = 0;
    std::map<std::int64_t, pc::ScanOut> pictures;
    pc::ScanOut final;
};

inline Headless playHeadless(std::optional<std::int64_t> keyAt, const std::set<std::int64_t>& refreshes = {},
                      const std::function<void(const pc::ScanOut&)>& each = nullptr) {
    Headless run;
    auto times = std::make_shared<PresentTimes>();
    pc::Setup setup;
    setup.mirrorConsole = false;
    setup.seed = seed;
    setup.keyAt = keyAt;
    setup.pointingDevice = true;  // the report as the window prints it
    setup.recorder = times;
    pc::cancelTerminate();
    pc::setScanOutSink([&](const pc::ScanOut& picture) {
        if (refreshes.count(picture.refresh)) run.pictures[picture.refresh] = picture;
        if (each) each(picture);
    });
    timeline::powerOn(setup);
    EXPECT_EQ(timeline::runProcess(), 0);
    pc::setScanOutSink(nullptr);
    run.end = pc::now();
    run.final = pc::currentPicture();
    run.presents = times->ticks;
    return run;
}

// A run on the test's host clock.
class RealTimeRun {
public:
    std::int64_t hostNs = 0;
    std::function<void(const pc::ScanOut&)> onScanOut;
    std::function<void()> onSleep;

    pc::Setup setup(std::optional<std::int64_t> keyAt = std::nullopt) {
        pc::Setup setup;
        setup.realTime = true;
        setup.mirrorConsole = false;
        setup.seed = seed;
        setup.keyAt = keyAt;
        setup.pointingDevice = true;
        setup.hostClock = [this] { return hostNs; };
        setup.hostSleep = [this](std::int64_t ns) {
            hostNs += ns;
            if (onSleep) onSleep();
        };
        return setup;
    }
    int play(const pc::Setup& setup) {
        pc::setScanOutSink([this](const pc::ScanOut& picture) {
            if (onScanOut) onScanOut(picture);
        });
        pc::cancelTerminate();
        timeline::powerOn(setup);
        int code = timeline::runProcess();
        pc::setScanOutSink(nullptr);
        return code;
    }
};

inline void expectSamePicture(const pc::ScanOut& seen, const pc::ScanOut& expected, const std::string& what) {
    EXPECT_EQ(seen.refresh, expected.refresh) << what;
    EXPECT_EQ(int(seen.mode), int(expected.mode)) << what;
    EXPECT_EQ(seen.presents, expected.presents) << what;
    EXPECT_TRUE(seen.dac == expected.dac) << what << ": the DAC differs";
    if (expected.mode == 0x13)
        EXPECT_TRUE(seen.vram == expected.vram) << what << ": video memory differs";
    else
        EXPECT_TRUE(seen.text == expected.text) << what << ": the text screen differs";
}

}  // namespace playerRuns
