// test_player.cpp: the seeks, in-process, on the host clock of player_runs.h: a seek's
// picture is held to the picture a headless run of the same seed scans out at that
// moment, from power-on and from the snapshots. Pause and step are
// test_player_clock.cpp.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "capture/scenes.h"
#include "capture/trace.h"
#include "pc/emulator.h"
#include "pc/test_hooks.h"
#include "player/controls.h"
#include "player_runs.h"
#include "support.h"
#include "timeline/player_clock.h"
#include "timeline/run.h"
#include "timeline/test_hooks.h"

namespace {

using playerRuns::expectSamePicture;
using playerRuns::Headless;
using playerRuns::playHeadless;
using playerRuns::PresentTimes;
using playerRuns::RealTimeRun;
using playerRuns::seconds;
using playerRuns::seed;

// ---- Seeks --------------------------------------------------------------------------------

struct SeekCase {
    const char* name;
    // The target: a moment, or a present (the scene's first frame); from the headless run.
    std::function<std::int64_t(const Headless&)> moment;
    std::int64_t present = -1;
    std::optional<std::int64_t> keyAt = std::nullopt;
    bool paused = false;
};

TEST(Player, TheFrameAfterASeekIsTheHeadlessFrameAtThatMoment) {
    const std::int64_t scrollerFirst = test::firstPresentOf("scroller");
    const std::int64_t plasmaFirst = test::firstPresentOf("plasma");
    const std::vector<SeekCase> cases = {
        {"inside the scroller", [](const Headless&) { return seconds(20.3); }},
        {"inside the twist, paused", [](const Headless&) { return seconds(5.55); }, -1, std::nullopt, true},
        {"the scroller's first frame", nullptr, scrollerFirst},
        {"the plasma's first frame, paused", nullptr, plasmaFirst, std::nullopt, true},
        {"before the start", [](const Headless&) { return seconds(-3); }},
        {"on the text screen", [](const Headless&) { return seconds(1.0); }},
        {"during the fade before the plasma",
         [plasmaFirst](const Headless& run) { return (run.presents[plasmaFirst - 1] + run.presents[plasmaFirst]) / 2; }},
        {"during the farewell's fade", [](const Headless&) { return seconds(30.25); }, -1, seconds(30)},
        {"at the farewell's last refresh", [](const Headless& run) { return run.end - 1; }, -1, seconds(30)},
    };
    std::map<std::optional<std::int64_t>, Headless> plain;
    for (const SeekCase& c : cases)
        if (!plain.count(c.keyAt)) plain[c.keyAt] = playHeadless(c.keyAt);

    for (const SeekCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Headless& timeline = plain[c.keyAt];
        std::int64_t target = c.moment ? c.moment(timeline) : 0;
        std::int64_t expectedRefresh =
            c.moment ? pc::refreshShownAt(target) : pc::firstRefreshAfter(timeline.presents[c.present]);
        ASSERT_LT(pc::scanOutTime(expectedRefresh), timeline.end) << "the case lies within the run";
        Headless reference = playHeadless(c.keyAt, {expectedRefresh});
        ASSERT_TRUE(reference.pictures.count(expectedRefresh));

        // Seek from well into the logo twist (refresh 400, about 5.7 s) or, for moments
        // before it, from the scroller.
        RealTimeRun run;
        std::int64_t seekFrom = expectedRefresh > 300 && expectedRefresh < 500 ? 1500 : 400;
        bool asked = false;
        std::optional<pc::ScanOut> after, next;  // the seek's picture and the one after it
        std::int64_t clockAfter = -1;  // at the first sleep after the seek's picture
        run.onScanOut = [&](const pc::ScanOut& picture) {
            if (!asked && picture.refresh == seekFrom) {
                asked = true;
                if (c.paused) timeline::setPaused(true);
                if (c.moment)
                    timeline::seekTo(target);
                else
                    timeline::seekToPresent(c.present);
                return;
            }
            if (asked && !picture.replay) {
                if (!after)
                    after = picture;
                else if (!next)
                    next = picture;
            }
        };
        int sleepsAfter = 0;
        run.onSleep = [&] {
            if (!after) return;
            if (sleepsAfter == 0) clockAfter = pc::now();
            ++sleepsAfter;
            // (At the run's last refresh no picture follows.)
            bool last = pc::scanOutTime(after->refresh + 1) >= timeline.end;
            if (c.paused ? sleepsAfter == 3 : next.has_value() || last) pc::requestTerminate(99);
        };
        EXPECT_EQ(run.play(run.setup(c.keyAt)), 99);
        ASSERT_TRUE(after) << "no picture after the seek";
        expectSamePicture(*after, reference.pictures[expectedRefresh], c.name);
        std::int64_t landing = c.moment ? std::max(target, pc::scanOutTime(0)) : pc::scanOutTime(expectedRefresh);
        if (c.paused) {
            EXPECT_EQ(clockAfter, landing) << "a seek while paused stays paused at its moment";
            EXPECT_EQ(pc::now(), clockAfter);
            EXPECT_TRUE(timeline::paused());
        } else {
            // The machine waits at the seek's moment for the player's clock, which goes
            // on from there: the next refresh comes next.
            EXPECT_GE(clockAfter, landing) << "playing, the clock goes on from the seek's moment";
            EXPECT_LE(clockAfter, landing + 11 * pc::ticksPerMs);
            if (pc::scanOutTime(after->refresh + 1) < timeline.end) {
                ASSERT_TRUE(next) << "no picture after the seek's";
                EXPECT_EQ(next->refresh, after->refresh + 1) << "playing, the clock goes on from the seek's moment";
            }
        }
        timeline::setPaused(false);
    }
}

// Page Up and Page Down land on scenes a viewer sees: a scene of one frame (the logo,
// the half-tone logo, the END still) goes with the scene after it; Page Up a second or
// more into a scene goes to its start, sooner to the scene before.
TEST(Player, SceneSeeksLandOnScenesThatShowMoreThanAFrame) {
    auto sceneOf = [](const char* name) {
        for (int scene = capture::startUpScene; scene <= capture::farewellScene; ++scene)
            if (capture::sceneName(scene) == name) return scene;
        ADD_FAILURE() << "no scene " << name;
        return 0;
    };
    auto startOf = [&](const char* name) {
        return pc::secondsToTicks(double(capture::sceneStartMicroseconds(sceneOf(name))) / 1e6);
    };
    struct Case {
        const char* name;
        std::int64_t from;  // the moment on screen
        player::Control control;
        const char* lands;  // the scene whose first frame the seek shows
    };
    const std::vector<Case> cases = {
        {"Page Down from the text screen skips the logo", seconds(1), player::Control::nextScene, "logo twist"},
        {"Page Down from the twist skips the half-tone logo", seconds(6), player::Control::nextScene, "fire"},
        {"Page Up early in the fire passes the half-tone logo", startOf("fire") + seconds(0.3),
         player::Control::previousScene, "logo twist"},
        {"Page Up late in the scroller goes to its start", startOf("scroller") + seconds(3),
         player::Control::previousScene, "scroller"},
        {"Page Up early in the scroller goes to the title", startOf("scroller") + seconds(0.5),
         player::Control::previousScene, "title"},
        {"Page Down from the END skips the END still", startOf("END") + seconds(0.1), player::Control::nextScene,
         "END twist"},
        {"Page Up early in the END twist passes the END still", startOf("END twist") + seconds(0.5),
         player::Control::previousScene, "END"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RealTimeRun run;
        bool asked = false;
        std::optional<pc::ScanOut> after;
        run.onScanOut = [&](const pc::ScanOut& picture) {
            if (!asked && pc::scanOutTime(picture.refresh) >= c.from) {
                asked = true;
                timeline::setPaused(true);
                player::applyControl(c.control, picture);
            } else if (asked && !picture.replay && !after) {
                after = picture;
                pc::requestTerminate(99);
            }
        };
        EXPECT_EQ(run.play(run.setup()), 99);
        ASSERT_TRUE(after) << "no picture after the seek";
        EXPECT_EQ(after->presents, capture::sceneFirstPresent(sceneOf(c.lands)) + 1)
            << "landed in " << capture::sceneName(capture::sceneIndex(after->mode, after->presents));
        timeline::setPaused(false);
    }
}

TEST(Player, ASeekPastTheEndPlaysToTheEnd) {
    Headless reference = playHeadless(std::nullopt);
    RealTimeRun run;
    bool asked = false;
    int shownAfter = 0;
    run.onScanOut = [&](const pc::ScanOut& picture) {
        if (!asked && picture.refresh == 200) {
            asked = true;
            timeline::seekTo(seconds(999));
        } else if (asked && !picture.replay) {
            ++shownAfter;
        }
    };
    EXPECT_EQ(run.play(run.setup()), 0);
    EXPECT_EQ(shownAfter, 0) << "the replay never reached the moment, so it showed nothing on the way";
    EXPECT_EQ(pc::now(), reference.end);
    EXPECT_EQ(pc::presentCount(), std::int64_t(reference.presents.size()));
    EXPECT_TRUE(pc::currentPicture().text == reference.final.text);
    EXPECT_FALSE(timeline::seeking());
}

TEST(Player, ASeekAfterTheEndReplaysTheRun) {
    std::int64_t target = seconds(11.5);
    Headless reference = playHeadless(seconds(12), {pc::refreshShownAt(target)});
    RealTimeRun run;
    EXPECT_EQ(run.play(run.setup(seconds(12))), 0);
    ASSERT_EQ(pc::currentPicture().mode, 3);
    std::optional<pc::ScanOut> after;
    run.onScanOut = [&](const pc::ScanOut& picture) {
        if (!picture.replay && !after) {
            after = picture;
            pc::requestTerminate(99);
        }
    };
    timeline::seekTo(target);
    pc::setScanOutSink([&](const pc::ScanOut& picture) { run.onScanOut(picture); });
    EXPECT_EQ(timeline::runProcess(), 99);
    pc::setScanOutSink(nullptr);
    ASSERT_TRUE(after);
    expectSamePicture(*after, reference.pictures[pc::refreshShownAt(target)], "11.5 s, after the end");
}

// A run keeps a snapshot at every scene's first frame and every snapshotFrames frames,
// the scenes it has not reached yet too (it plays ahead while it waits): 10 s into the
// show it has them all. A seek starts from the last one before it. Its picture is the
// headless one for seeks that land just before a snapshot (the one before it serves),
// on the first moment it serves, just after it, on a present it stands before and on
// the present before that, and during the farewell.
TEST(Player, ASeekFromASnapshotShowsTheHeadlessPicture) {
    // The live run's pictures, while it plays ahead between them, are the headless ones.
    auto fingerprint = [](const pc::ScanOut& picture) {
        std::uint64_t hash = 1469598103934665603u;
        for (std::uint8_t byte : picture.vram) hash = (hash ^ byte) * 1099511628211u;
        for (std::uint8_t byte : picture.dac) hash = (hash ^ byte) * 1099511628211u;
        for (std::uint16_t cell : picture.text) hash = (hash ^ cell) * 1099511628211u;
        return hash;
    };
    std::vector<std::uint64_t> live, headless;
    {
        // Slices of two frames: the machine plays ahead all through the graphics scenes
        // the live run plays, faster than the live run and so on other frames.
        RealTimeRun run;
        run.onScanOut = [&](const pc::ScanOut& picture) {
            live.push_back(fingerprint(picture));
            if (picture.refresh == 2100) pc::requestTerminate(99);
        };
        timeline::playAheadInSlicesOf(2);
        EXPECT_EQ(run.play(run.setup()), 99);
        timeline::playAheadInSlicesOf(0);
    }
    RealTimeRun run;
    run.onScanOut = [](const pc::ScanOut& picture) {
        if (picture.refresh == 700) pc::requestTerminate(99);
    };
    EXPECT_EQ(run.play(run.setup()), 99);
    const timeline::SnapshotsKept kept = timeline::snapshotsKept();
    ASSERT_GE(kept.moments.size(), std::size_t(sceneCount)) << "a snapshot at each scene at least";
    EXPECT_GE(kept.moments.back().presents, test::firstPresentOf("END twist")) << "the last scene's, kept ahead";

    struct Target {
        std::string name;
        std::int64_t ticks = 0;
        std::int64_t present = -1;
        std::int64_t refresh = 0;  // the picture the seek shows
    };
    std::vector<Target> targets;
    Headless timeline = playHeadless(std::nullopt);
    const std::int64_t end = timeline.end;
    for (const timeline::SnapshotsKept::Moment& moment : kept.moments) {
        const std::int64_t serves = pc::scanOutTime(moment.nextRefresh);
        const std::string at = "the snapshot before present " + std::to_string(moment.presents);
        targets.push_back({"just before " + at, serves - 1, -1, pc::refreshShownAt(serves - 1)});
        targets.push_back({"on " + at, serves, -1, moment.nextRefresh});
        targets.push_back({"just after " + at, serves + pc::ticksPerRefresh / 2, -1, moment.nextRefresh});
        for (std::int64_t present : {moment.presents - 1, moment.presents})
            if (present >= 0 && present < std::int64_t(timeline.presents.size()))
                targets.push_back({"present " + std::to_string(present) + ", by " + at, 0, present,
                                   pc::firstRefreshAfter(timeline.presents[present])});
    }
    const std::int64_t farewell = (timeline.presents.back() + end) / 2;
    targets.push_back({"during the farewell", farewell, -1, pc::refreshShownAt(farewell)});

    std::set<std::int64_t> refreshes;
    for (const Target& target : targets) refreshes.insert(target.refresh);
    Headless reference = playHeadless(std::nullopt, refreshes,
                                      [&](const pc::ScanOut& picture) { headless.push_back(fingerprint(picture)); });
    ASSERT_GE(headless.size(), live.size());
    for (std::size_t refresh = 0; refresh < live.size(); ++refresh)
        ASSERT_EQ(live[refresh], headless[refresh]) << "the live run's refresh " << refresh;

    for (const Target& target : targets) {
        SCOPED_TRACE(target.name);
        std::optional<pc::ScanOut> after;
        pc::setScanOutSink([&](const pc::ScanOut& picture) {
            if (!picture.replay && !after) {
                after = picture;
                pc::requestTerminate(99);
            }
        });
        pc::cancelTerminate();
        if (target.present >= 0)
            timeline::seekToPresent(target.present);
        else
            timeline::seekTo(target.ticks);
        EXPECT_EQ(timeline::runProcess(), 99);
        pc::setScanOutSink(nullptr);
        ASSERT_TRUE(after);
        expectSamePicture(*after, reference.pictures[target.refresh], target.name);
    }
}

// A keystroke is remembered at the moment the show saw it: a seek to after it plays
// the same farewell, a seek to before it forgets it and the show plays on.
TEST(Player, AKeystrokeIsKeptBySeeksAfterItAndForgottenBySeeksBeforeIt) {
    RealTimeRun run;
    auto playKeyed = [&] {
        run.onScanOut = [&](const pc::ScanOut& picture) {
            if (picture.refresh == 1800) pc::pressKey();
        };
        EXPECT_EQ(run.play(run.setup()), 0);
    };
    playKeyed();
    std::optional<std::int64_t> seen = timeline::keystrokeSeen();
    ASSERT_TRUE(seen);
    std::int64_t keyPresents = pc::presentCount();

    // Into the farewell's fade. Headless, the key waits from the moment of the last
    // present, so its key test is the one that saw it.
    std::int64_t target = *seen + seconds(0.2);
    Headless timeline = playHeadless(std::nullopt);
    Headless reference = playHeadless(timeline.presents[keyPresents - 1], {pc::refreshShownAt(target)});
    EXPECT_EQ(std::int64_t(reference.presents.size()), keyPresents) << "the same run as the one the key ended";
    // The same run again (the host's clock is the test's), then the seek after its end.
    playKeyed();
    ASSERT_EQ(timeline::keystrokeSeen(), seen);
    std::optional<pc::ScanOut> after;
    run.onScanOut = [&](const pc::ScanOut& picture) {
        if (!picture.replay && !after) after = picture;
    };
    timeline::seekTo(target);
    pc::setScanOutSink([&](const pc::ScanOut& picture) { run.onScanOut(picture); });
    EXPECT_EQ(timeline::runProcess(), 0);
    ASSERT_TRUE(after);
    expectSamePicture(*after, reference.pictures[pc::refreshShownAt(target)], "after the keystroke");
    EXPECT_EQ(pc::presentCount(), keyPresents);
    // The fade still shows the wander's picture, but the show is taking its leave.
    EXPECT_EQ(int(after->mode), 0x13);
    EXPECT_EQ(player::infoLines(*after).front(), "farewell");
    EXPECT_NE(player::screenshotName(*after).find("-farewell.png"), std::string::npos);

    // Before it: the show plays to its natural end.
    timeline::seekTo(*seen - seconds(1));
    EXPECT_EQ(timeline::runProcess(), 0);
    pc::setScanOutSink(nullptr);
    EXPECT_GT(pc::presentCount(), keyPresents + 1000);
    EXPECT_FALSE(timeline::keystrokeSeen());
}

// Without --seed the show seeds from the calendar; a seek replays with the seed that
// the run took, and a key pressed during the replay waits for its end.
TEST(Player, AReplayKeepsTheSeedTheRunTook) {
    RealTimeRun run;
    pc::Setup setup = run.setup();
    setup.seed.reset();
    std::vector<std::uint64_t> before, after;
    bool asked = false;
    run.onScanOut = [&](const pc::ScanOut& picture) {
        if (picture.replay) return;
        if (picture.refresh >= 1000 && picture.refresh < 1010) {
            std::string bytes(picture.vram.begin(), picture.vram.end());
            (asked ? after : before).push_back(std::hash<std::string>{}(bytes));
        }
        if (!asked && picture.refresh == 1200) {
            asked = true;
            timeline::seekTo(pc::scanOutTime(1000));
        }
        if (asked && picture.refresh == 1010) pc::requestTerminate(99);
    };
    EXPECT_EQ(run.play(setup), 99);
    ASSERT_TRUE(timeline::seedTaken());
    ASSERT_EQ(before.size(), 10u);
    EXPECT_EQ(after, before);
}

// The seek bar's scene marks: each scene's first present at its moment, for any seed.
TEST(Player, TheSceneMomentsAreThoseOfEveryRun) {
    for (std::uint16_t seed : {std::uint16_t(1), std::uint16_t(60000)}) {
        auto times = std::make_shared<PresentTimes>();
        pc::Setup setup;
        setup.mirrorConsole = false;
        setup.seed = seed;
        setup.recorder = times;
        pc::cancelTerminate();
        timeline::powerOn(setup);
        ASSERT_EQ(timeline::runProcess(), 0);
        EXPECT_EQ(pc::ticksToMicroseconds(pc::now()), capture::showMicroseconds());
        for (int scene = 1; scene < capture::farewellScene; ++scene) {
            if (capture::scenePresents(scene) == 0) {
                EXPECT_EQ(capture::sceneStartMicroseconds(scene), -1) << capture::sceneName(scene);
                continue;
            }
            std::int64_t first = capture::sceneFirstPresent(scene);
            ASSERT_LT(first, std::int64_t(times->ticks.size()));
            EXPECT_EQ(capture::sceneStartMicroseconds(scene), pc::ticksToMicroseconds(times->ticks[first]))
                << capture::sceneName(scene) << ", seed " << seed;
        }
    }
}

}  // namespace
