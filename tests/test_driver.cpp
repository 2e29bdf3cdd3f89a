// test_driver.cpp: the show's timeline as a whole: a headless run from power-on to
// exit, its console text, the farewell, a missing frame buffer, and the program's
// command line as a user meets it.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "capture/scenes.h"
#include "capture/trace.h"
#include "display/video.h"
#include "effects/trig.h"
#include "pc/emulator.h"
#include "pc/test_hooks.h"
#include "show/driver.h"
#include "show/scenes.h"
#include "support.h"
#include "timeline/run.h"

namespace {

pc::Setup quietSetup() {
    pc::Setup setup;
    setup.mirrorConsole = false;
    return setup;
}

TEST(Driver, AWholeRunEndsWithTheFarewellOnTheTextScreen) {
    ASSERT_EQ(test::runWholeShow(quietSetup()), 0);
    const std::string& console = pc::consoleLog();
    size_t banner = console.find("Quibex Nocturn 64K intro");
    size_t loading = console.find("\nLoading...");
    size_t farewell = console.find("Have a nice day and visit ");
    EXPECT_EQ(banner, 0u);
    EXPECT_NE(loading, std::string::npos) << "Loading... starts a line of its own";
    ASSERT_NE(farewell, std::string::npos);
    EXPECT_LT(loading, farewell);
    EXPECT_EQ(console.back(), '\n');

    // The farewell leaves three lines at the top of a cleared text screen, in the
    // standard colours.
    const pc::ScanOut& screen = pc::currentPicture();
    EXPECT_EQ(screen.mode, 3);
    auto row = [&](int r) {
        std::string text;
        for (int c = 0; c < pc::textColumns; ++c) text += char(screen.text[r * pc::textColumns + c] & 0xFF);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    };
    EXPECT_FALSE(row(0).empty());
    EXPECT_FALSE(row(1).empty());
    EXPECT_EQ(row(2).rfind("Have a nice day and visit ", 0), 0u) << row(2);
    EXPECT_TRUE(row(3).empty());
    EXPECT_EQ(screen.dac[7 * 3], 42) << "mode 3 restores light grey after the fade";
    EXPECT_EQ(backBuffer, nullptr) << "the farewell releases the buffers";
}

TEST(Driver, TheSameSeedGivesTheSameShow) {
    std::array<std::string, 2> traces;
    for (int run = 0; run < 2; ++run) {
        pc::Setup setup = quietSetup();
        setup.seed = 4242;
        std::string path = test::temporaryPath("seed_run" + std::to_string(run) + ".txt");
        setup.recorder = capture::openTrace(path);
        ASSERT_EQ(test::runWholeShow(setup), 0);
        std::ifstream in(path);
        traces[run].assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_FALSE(traces[0].empty());
    EXPECT_EQ(traces[0], traces[1]);
}

TEST(Driver, AMissingFrameBufferStopsBeforeTheShow) {
    for (int failing : {1, 2, 3}) {
        pc::Setup setup = quietSetup();
        timeline::powerOn(setup);
        pc::failAllocation(failing);
        testing::internal::CaptureStderr();
        EXPECT_EQ(timeline::runProcess(), 1) << failing;
        std::string error = testing::internal::GetCapturedStderr();
        EXPECT_NE(error.find("frame buffers"), std::string::npos) << error;
        EXPECT_TRUE(pc::consoleLog().empty()) << "nothing of the show ran";
        EXPECT_EQ(pc::presentCount(), 0);
    }
}

TEST(Driver, AKeystrokeFromTheStartIsSeenAfterTheFirstTwistFrame) {
    // Nothing tests the keyboard during the text screen, the logo scene or before
    // the twist's first present: the logo and one twist frame appear, then the farewell.
    for (double seconds : {0.0, 1.0, 4.0}) {
        pc::Setup setup = quietSetup();
        setup.keyAt = std::int64_t(seconds * pc::ticksPerSecond);
        ASSERT_EQ(test::runWholeShow(setup), 0);
        EXPECT_EQ(pc::presentCount(), 2) << "key at " << seconds << " s";
        EXPECT_NE(pc::consoleLog().find("Have a nice day"), std::string::npos);
    }
}

// Any scene can begin the rest of the show: from its entry on, with what the driver
// does before each scene, the scenes present the frames the table gives them and the
// farewell ends the process. (Its pictures are the show's only from the state the
// scenes before it leave; this holds the table to what the scenes present.)
TEST(Driver, PlayingFromAnySceneRunsTheRestOfTheTable) {
    for (const char* first : {"logo", "fire", "plasma", "flash", "greetings", "END twist"}) {
        timeline::powerOn(quietSetup());
        allocateBuffers();
        buildTrigTables();
        setVideoMode(0x13);
        int code = -1;
        try {
            playScenes(capture::sceneNumber(first));
        } catch (const pc::ProcessExit& exit) {
            code = exit.code;
        }
        EXPECT_EQ(code, 0) << first;
        EXPECT_EQ(pc::presentCount(), capture::showPresents() - test::firstPresentOf(first)) << first;
        EXPECT_NE(pc::consoleLog().find("Have a nice day"), std::string::npos) << first;
        EXPECT_EQ(backBuffer, nullptr) << first << ": the farewell releases the buffers";
    }
}

// ---- The program as a user starts it --------------------------------------------------

// The program with these arguments: its exit code, and in `out` all it wrote on both
// streams.
struct Result {
    int code;
    std::string out;
};

Result run(const std::string& arguments) {
    test::CommandRun run = test::runCommand(std::string(NOCTURN_BINARY) + " " + arguments + " 2>&1");
    return {run.code, run.output};
}

TEST(Program, BadOptionsGetOneLineAndAHint) {
    for (const char* arguments : {"--frobnicate", "--seed 70000", "--pace sometimes", "--key-at"}) {
        Result r = run(arguments);
        EXPECT_EQ(r.code, 2) << arguments;
        EXPECT_EQ(r.out.rfind("nocturn: ", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("Try 'nocturn --help'"), std::string::npos) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
    }
}

TEST(Program, HelpAndVersionNeedNoDisplay) {
    Result help = run("--help");
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("--headless"), std::string::npos);
    Result version = run("--version");
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out.rfind("nocturn ", 0), 0u);
}

TEST(Program, HeadlessRunMirrorsTheConsoleAsUtf8) {
    Result r = run("--headless --seed 1");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.rfind("Quibex Nocturn 64K intro", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\nLoading...\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Have a nice day and visit "), std::string::npos) << r.out;
}

TEST(Program, AnUnwritableTraceIsRefusedBeforeTheShow) {
    Result r = run("--headless --trace /nonexistent-dir/trace.txt");
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.out.find("cannot write the trace /nonexistent-dir/trace.txt"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Loading"), std::string::npos) << "the show did not start";
}

TEST(Program, ATraceIntoAFullDeviceFails) {
    // /dev/full accepts the open and fails the writes; a device is written in place.
    Result r = run("--headless --trace /dev/full");
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.out.find("cannot write the trace"), std::string::npos) << r.out;
}

TEST(Program, AFullDiskFailsTheTraceAndLeavesNoFile) {
    // A file size limit of 64 blocks stands in for a disk that fills up while the trace
    // is written: with SIGXFSZ ignored, the write past it fails (EFBIG) as a write on
    // a full disk does. Neither the trace nor its unfinished copy may be left.
    std::string directory = test::temporaryPath("full-disk");
    ASSERT_TRUE(std::filesystem::create_directory(directory)) << directory;
    std::string trace = directory + "/trace.txt";
    Result r = run("--headless --seed 1 --trace " + trace);
    ASSERT_EQ(r.code, 0) << r.out;
    ASSERT_GT(std::filesystem::file_size(trace), 64u * 1024u) << "the whole trace is longer than the limit";
    std::remove(trace.c_str());
    test::CommandRun limited = test::runCommand("trap '' XFSZ; ulimit -f 64; " + std::string(NOCTURN_BINARY) +
                                                " --headless --seed 1 --trace " + trace + " 2>&1 >/dev/null");
    EXPECT_EQ(limited.code, 1) << limited.output;
    EXPECT_NE(limited.output.find("cannot write the trace " + trace), std::string::npos) << limited.output;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) left.push_back(entry.path().string());
    EXPECT_TRUE(left.empty()) << "left behind: " << left.front();
    std::filesystem::remove_all(directory);
}

}  // namespace

namespace {

struct Present {
    long long n, microseconds;
};

std::vector<Present> presentsOf(const std::string& path) {
    std::vector<Present> presents;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("exit", 0) == 0) break;
        Present p;
        std::sscanf(line.c_str(), "%lld %lld", &p.n, &p.microseconds);
        presents.push_back(p);
    }
    return presents;
}

// The first tick at or after a trace time.
std::int64_t ticksAt(long long microseconds) {
    return (microseconds * 1007 + 39) / 40;
}

TEST(Driver, AKeystrokeEndsTheShowAtTheNextKeyTest) {
    pc::Setup setup = quietSetup();
    setup.seed = 99;
    std::string fullPath = test::temporaryPath("key_moments_full.txt");
    setup.recorder = capture::openTrace(fullPath);
    ASSERT_EQ(test::runWholeShow(setup), 0);
    std::vector<Present> full = presentsOf(fullPath);
    const int lastPresent = int(capture::showPresents()) - 1;
    ASSERT_EQ(int(full.size()), lastPresent + 1) << "the show's presents, scene by scene";
    const int halftone = test::firstPresentOf("half-tone logo");
    const int firstFireFrame = test::firstPresentOf("fire");
    const int firstScrollerFrame = test::firstPresentOf("scroller");
    const int firstPlasmaFrame = test::firstPresentOf("plasma");
    const int firstDoubleRotationFrame = test::firstPresentOf("double plasma rotation");
    const int lastRotationFrame = firstDoubleRotationFrame - 1;
    auto at = [&](int present) { return full[present].microseconds; };

    struct Case {
        const char* moment;
        std::int64_t keyAt;
        int presents;  // the show leaves after this many
    };
    const Case cases[] = {
        // During the 2000 ms hold: the half-tone logo has no key test; the fire-alone
        // scene's first frame, which presents and then waits twice, has the next.
        {"the hold after the logo twist", ticksAt(at(halftone - 1)) + pc::ticksPerSecond, firstFireFrame + 1},
        // A frame loop that waits before it presents tests right after the present.
        {"a scroller frame's present", ticksAt(at(firstScrollerFrame + 337)), firstScrollerFrame + 338},
        {"a millisecond after it", ticksAt(at(firstScrollerFrame + 337)) + pc::ticksPerMs, firstScrollerFrame + 339},
        // The fast fade before the plasma: the plasma's first frame tests the key.
        {"the fade before the plasma", ticksAt(at(firstPlasmaFrame - 1)) + 100 * pc::ticksPerMs,
         firstPlasmaFrame + 1},
        // The flash has no key test: the double rotation's first frame does.
        {"the flash", ticksAt(at(lastRotationFrame)) + 100 * pc::ticksPerMs, firstDoubleRotationFrame + 1},
        {"the END twist's last frame", ticksAt(at(lastPresent)), lastPresent + 1},
    };
    for (const Case& c : cases) {
        pc::Setup keyed = setup;
        keyed.keyAt = c.keyAt;
        std::string keyedPath = test::temporaryPath("key_moments_keyed.txt");
        keyed.recorder = capture::openTrace(keyedPath);
        ASSERT_EQ(test::runWholeShow(keyed), 0) << c.moment;
        std::vector<Present> run = presentsOf(keyedPath);
        EXPECT_EQ(int(run.size()), c.presents) << c.moment;
        EXPECT_NE(pc::consoleLog().find("Have a nice day"), std::string::npos) << c.moment;
        // Up to the keystroke the run is the same show, present for present.
        for (size_t i = 0; i < run.size() && i < full.size(); ++i)
            ASSERT_EQ(run[i].microseconds, full[i].microseconds) << c.moment << ", present " << i;
    }
}

}  // namespace
