// test_support.cpp: what the tests' own helpers (support.h) promise the suites that run
// at once on one machine.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support.h"

namespace {

std::string contentsOf(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Another run of a test that writes trace_format.txt, started as another suite would
// be (an environment of its own), on a system temporary folder that this test can look
// into: it writes in a folder of its own, removes it at its end, and this run's file of
// the same name is untouched.
TEST(TemporaryPath, TwoRunsAtOnceKeepToFoldersOfTheirOwn) {
    std::string mine = test::temporaryPath("trace_format.txt");
    std::ofstream(mine) << "this run's\n";
    std::string system = test::temporaryPath("system");
    ASSERT_TRUE(std::filesystem::create_directory(system));
    std::string self = std::filesystem::read_symlink("/proc/self/exe");
    test::CommandRun other = test::runCommand("env -i TEST_TMPDIR=" + system + "/ " + self +
                                              " --gtest_filter=Trace.OneLinePerPresentThenTheExitCode 2>&1");
    ASSERT_EQ(other.code, 0) << other.output;
    EXPECT_NE(other.output.find("[  PASSED  ] 1 test"), std::string::npos) << other.output;
    EXPECT_EQ(contentsOf(mine), "this run's\n");
    std::string left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(system)) left += entry.path().string() + " ";
    EXPECT_EQ(left, "") << "the other run left files behind";
    EXPECT_EQ(test::temporaryPath("a").rfind(testing::TempDir() + "nocturn-tests-" + std::to_string(getpid()) + "-", 0), 0u)
        << "named with the process id";
}

}  // namespace
