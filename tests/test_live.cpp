// test_live.cpp: the live runner (player/live.h) the window, the terminal and the page
// play through: its mailbox, the key table the window and the page read, and a whole
// live program on a screen of the test's own, whose run a seek after the end replays.
// The real-time clock runs on a host clock of the test's own that moves only when the
// machine sleeps, so the show takes no real time; the farewell lingers in real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/emulated/emulator.h"
#include "platform/emulated/test_hooks.h"
#include "player/controls.h"
#include "player/live.h"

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

TEST(LiveRunner, ASeekInTheFarewellReplaysTheRunAndTheNextKeyEndsIt) {
    std::atomic<std::int64_t> hostNs{0};
    pc::Setup setup;
    setup.realTime = true;
    setup.mirrorConsole = false;
    setup.seed = 4242;
    setup.hostClock = [&hostNs] { return hostNs.load(); };
    setup.hostSleep = [&hostNs](std::int64_t ns) { hostNs += ns; };
    pc::setRandomSource(nullptr);
    pc::cancelTerminate();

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

}  // namespace
