// test_live.cpp: the live runner (player/live.h) the window, the terminal and the page
// play through: its mailbox, the key table the window and the page read, and a whole
// live program on a screen of the test's own, whose run a seek after the end replays.
// The real-time clock runs on a host clock of the test's own that moves only when the
// machine sleeps, so the show takes no real time; the farewell lingers in real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "capture/message.h"
#include "capture/trace.h"
#include "pc/emulator.h"
#include "pc/test_hooks.h"
#include "player/controls.h"
#include "player/live.h"
#include "support.h"

namespace {

pc::ScanOut textPicture(std::int64_t refresh, char letter, bool replay = false) {
    pc::ScanOut picture;
    picture.refresh = refresh;
    picture.presents = refresh / 2;
    picture.text.fill(0x0700 | std::uint8_t(letter));
    picture.replay = replay;
    return picture;
}

TEST(LatestPicture, KeepsTheLatestShownPictureAndSaysWhenItLooksNew) {
    player::LatestPicture latest;
    pc::ScanOut shown;
    EXPECT_FALSE(latest.takeChanged(shown)) << "nothing put yet";

    latest.put(textPicture(1, 'a'));
    latest.put(textPicture(2, 'b'));
    latest.put(textPicture(3, 'c', true));  // on the way to a seek's moment: not for the screen
    EXPECT_EQ(latest.count(), 2u);
    ASSERT_TRUE(latest.takeChanged(shown));
    EXPECT_EQ(shown.refresh, 2);
    EXPECT_EQ(shown.text[0] & 0xFF, 'b');
    EXPECT_FALSE(latest.takeChanged(shown)) << "nothing new since";

    // A refresh that looks the same is no new picture, but the refresh and the presents
    // (which the information shows) follow it.
    latest.put(textPicture(8, 'b'));
    EXPECT_FALSE(latest.takeChanged(shown));
    EXPECT_EQ(shown.refresh, 8);
    EXPECT_EQ(shown.presents, 4);

    latest.put(textPicture(9, 'z'));
    EXPECT_TRUE(latest.takeChanged(shown));
    EXPECT_EQ(shown.text[0] & 0xFF, 'z');
    EXPECT_EQ(latest.latest().refresh, 9);
}

TEST(PlayerKeys, EveryControlHasItsKeysAndNoKeyHasTwoControls) {
    std::set<int> controls;
    std::set<std::string> keys, names;
    for (const player::PlayerKey& entry : player::playerKeys()) {
        EXPECT_NE(entry.control, player::Control::none);
        EXPECT_TRUE(controls.insert(int(entry.control)).second) << entry.name << " has two rows";
        EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
        EXPECT_FALSE(entry.keys.empty()) << entry.name << " has no key";
        for (const std::string& key : entry.keys) EXPECT_TRUE(keys.insert(key).second) << key << " is bound twice";
    }
    // The numbers are the page's: every control from 1 up has its row.
    for (int n = 1; n <= int(controls.size()); ++n) EXPECT_TRUE(controls.count(n)) << "control " << n;
    EXPECT_EQ(controls.size(), 14u);  // with Shift and Ctrl on the arrows, and Shift+F4
}

// The runner's outputs: how many runs ended cleanly, and the program's end.
struct CountedOutputs : player::LiveOutputs {
    std::atomic<int> scanOuts{0};
    std::atomic<int> runsEnded{0};
    int finished = 0;
    void scanOut(const pc::ScanOut&) override { ++scanOuts; }
    void ended(std::int64_t, std::int64_t) override { ++runsEnded; }
    bool finish(std::int64_t) override {
        ++finished;
        return true;
    }
};

// A screen that presses a key once the show's graphics are up, and in the farewell of
// the first run seeks five seconds back (a replay of the run after its end); in the
// farewell of the second it presses a key, which ends the linger.
struct ScriptedScreen : player::LiveScreen {
    explicit ScriptedScreen(const CountedOutputs& outputs) : outputs(outputs) {}
    const CountedOutputs& outputs;
    bool graphicsUp = false;
    int keysSent = 0;
    bool seekSent = false;
    bool farewellKeySent = false;
    int pollsAfterFarewellKey = 0;
    std::vector<std::uint8_t> modes;  // of the pictures updated, in order
    Input poll() override {
        Input input;
        if (farewellKeySent) {
            ++pollsAfterFarewellKey;
        } else if (outputs.runsEnded == 1 && !seekSent) {
            input.controls.push_back(player::Control::back);
            seekSent = true;
        } else if (outputs.runsEnded == 2) {
            input.keystroke = true;
            farewellKeySent = true;
        } else if (graphicsUp && keysSent <= outputs.runsEnded) {
            input.keystroke = true;
            ++keysSent;
        }
        return input;
    }
    void update(const pc::ScanOut& picture) override {
        modes.push_back(picture.mode);
        graphicsUp = picture.mode == 0x13;
    }
    bool setOverlay(const std::vector<std::string>&, bool) override { return false; }
    void present() override {}
    void wait(bool) override { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
    std::vector<std::string> screenshot(const pc::ScanOut&, capture::ShotForm) override { return {}; }
};

// A live run on the real-time clock of a host clock that moves only when the machine
// sleeps.
pc::Setup liveSetup(std::atomic<std::int64_t>& hostNs) {
    pc::Setup setup;
    setup.realTime = true;
    setup.mirrorConsole = false;
    setup.seed = 4242;
    setup.hostClock = [&hostNs] { return hostNs.load(); };
    setup.hostSleep = [&hostNs](std::int64_t ns) { hostNs += ns; };
    pc::setRandomSource(nullptr);
    pc::cancelTerminate();
    return setup;
}

TEST(LiveRunner, ASeekInTheFarewellReplaysTheRunAndTheNextKeyEndsIt) {
    std::atomic<std::int64_t> hostNs{0};
    pc::Setup setup = liveSetup(hostNs);

    CountedOutputs outputs;
    player::LiveRunner runner(&outputs);
    std::string why;
    ASSERT_EQ(player::LiveRunner::powerOn(setup, why), 0) << why;
    ScriptedScreen screen(outputs);
    EXPECT_EQ(runner.play(screen), 0);

    EXPECT_EQ(outputs.runsEnded, 2) << "the seek after the end replays the run, which ends again";
    EXPECT_EQ(outputs.finished, 1);
    EXPECT_TRUE(screen.seekSent);
    EXPECT_TRUE(screen.farewellKeySent);
    EXPECT_EQ(screen.pollsAfterFarewellKey, 0) << "a key in the farewell ends the linger at once";
    EXPECT_GT(outputs.scanOuts, 0);
    ASSERT_FALSE(screen.modes.empty());
    EXPECT_EQ(screen.modes.back(), 3) << "the farewell's text screen is the last picture";
    EXPECT_GT(std::count(screen.modes.begin(), screen.modes.end(), 0x13), 0) << "the show's graphics were shown";
}

// A screen that shows nothing, whose update() throws when told to.
struct FailingScreen : player::LiveScreen {
    bool fails = false;
    Input poll() override { return {}; }
    void update(const pc::ScanOut&) override {
        if (fails) throw std::runtime_error("the screen failed");
    }
    bool setOverlay(const std::vector<std::string>&, bool) override { return false; }
    void present() override {}
    void wait(bool) override { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
    std::vector<std::string> screenshot(const pc::ScanOut&, capture::ShotForm) override { return {}; }
};

// A fault on either thread of a live run ends the program as every other fault does:
// one line on stderr, exit code 1, and no unfinished file at an output's name. A fault
// on the show's thread (a service of the machine's that throws: its draws here) ends
// the run where it stands, so its trace is not kept; a fault on the player's thread
// (the screen's) stops the show at its next service call, and the trace records that
// end, exit 1, rather than a show played on unseen to its farewell.
TEST(LiveRunnerDeathTest, AFaultOnEitherThreadIsOneLineAndExitCodeOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    enum class Fault { draw, memory, screen };
    struct Case {
        const char* name;
        Fault fault;
        const char* line;
        const char* traceEnd;  // the trace's last line; null: no trace at its name
    } cases[] = {
        {"a service of the machine's", Fault::draw, "nocturn: the draw failed", nullptr},
        {"memory the machine's thread cannot have", Fault::memory, "nocturn: out of memory", nullptr},
        {"the screen", Fault::screen, "nocturn: the screen failed", "exit 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string trace = test::temporaryPath("fault-" + std::to_string(int(c.fault)) + ".txt");
        auto program = [&] {
            std::atomic<std::int64_t> hostNs{0};
            pc::Setup setup = liveSetup(hostNs);
            setup.recorder = capture::openTrace(trace);
            player::LiveRunner runner;
            std::string why;
            if (player::LiveRunner::powerOn(setup, why) != 0) return 3;
            if (c.fault == Fault::draw) pc::setRandomSource([]() -> int { throw std::runtime_error("the draw failed"); });
            if (c.fault == Fault::memory) pc::setRandomSource([]() -> int { throw std::bad_alloc(); });
            FailingScreen screen;
            screen.fails = c.fault == Fault::screen;
            return runner.play(screen);
        };
        EXPECT_EXIT(std::exit(capture::reportFaults(program)), testing::ExitedWithCode(1),
                    std::string("^") + c.line + "\n$");
        std::vector<std::string> partial;
        for (const auto& entry : std::filesystem::directory_iterator(test::temporaryPath("")))
            if (entry.path().string().find(".partial-") != std::string::npos) partial.push_back(entry.path());
        EXPECT_TRUE(partial.empty()) << "left behind: " << partial.front();
        if (!c.traceEnd) {
            EXPECT_FALSE(std::filesystem::exists(trace));
        } else {
            std::ifstream in(trace);
            std::string line, last;
            while (std::getline(in, line)) last = line;
            EXPECT_EQ(last, c.traceEnd);
        }
    }
}

}  // namespace
