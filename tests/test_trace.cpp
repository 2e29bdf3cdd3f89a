// test_trace.cpp: the trace's hash and line format, on a whole headless run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "capture/trace.h"
#include "pc/emulator.h"
#include "support.h"

namespace {

TEST(Trace, Fnv1a64KnownValues) {
    auto hash = [](const std::string& s) {
        return capture::fnv1a64(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    EXPECT_EQ(hash(""), 0xcbf29ce484222325ull);
    // One byte is enough to pin the order of steps: FNV-1a xors the byte in before it multiplies,
    // and the reverse order gives another value here.
    EXPECT_EQ(hash("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(hash("foobar"), 0x85944171f73967e8ull);
}

// A file that cannot be opened gives an empty list, which the caller's size check turns into a
// failure.
std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(Trace, OneLinePerPresentThenTheExitCode) {
    std::string path = test::temporaryPath("trace_format.txt");
    // A trace left by an earlier run must not be taken for this one's; that there may be none is
    // fine, so the result is ignored.
    std::remove(path.c_str());
    pc::Setup setup;
    setup.mirrorConsole = false;
    setup.seed = 7;
    setup.recorder = capture::openTrace(path);
    ASSERT_EQ(test::runWholeShow(setup), 0);
    std::vector<std::string> lines = readLines(path);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "exit 0");
    // Every line but the closing exit line stands for one present.
    EXPECT_EQ(std::int64_t(lines.size()) - 1, pc::presentCount());
    // Index, time in microseconds, then two hashes checked for form only: 16 lowercase hex digits
    // each.
    std::regex format("(\\d+) (\\d+) ([0-9a-f]{16}) ([0-9a-f]{16})");
    // Starting at -1 lets a first time of 0 pass; equal times in a row pass too.
    long long previousTime = -1;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, format)) << lines[i];
        EXPECT_EQ(std::stoll(m[1]), (long long)i);
        long long time = std::stoll(m[2]);
        EXPECT_GE(time, previousTime) << lines[i];
        previousTime = time;
    }
    // The first present comes after the text screen: 1.5 s hold and 64 x 50 ms fade.
    EXPECT_EQ(std::stoll(lines[0].substr(lines[0].find(' ') + 1)), pc::ticksToMicroseconds(4700 * pc::ticksPerMs));
    // Nothing is left under a temporary name.
    std::string folder = path.substr(0, path.rfind('/'));
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename().string().find(".partial-"), std::string::npos) << entry.path();
}

TEST(Trace, MicrosecondsAreFloored) {
    EXPECT_EQ(pc::ticksToMicroseconds(0), 0);
    // 25 ticks are about 0.99 us, so rounding to nearest would give 1.
    EXPECT_EQ(pc::ticksToMicroseconds(25), 0);
    EXPECT_EQ(pc::ticksToMicroseconds(26), 1);  // 26 ticks = 1.03 us
    EXPECT_EQ(pc::ticksToMicroseconds(pc::ticksPerSecond), 1000000);
    EXPECT_EQ(pc::ticksToMicroseconds(pc::ticksPerRefresh), 14268);  // 14268.1 us
}

}  // namespace
