// support.h: fixtures for tests that drive the emulated PC in-process.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "display/video.h"
#include "pc/emulator.h"
#include "pc/test_hooks.h"
#include "show/driver.h"
#include "timeline/run.h"

namespace test {

// A powered-on headless machine (virtual clock, no console mirror) with the three
// frame buffers allocated, zero-filled.
class MachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        pc::Setup setup;
        setup.mirrorConsole = false;
        pc::setRandomSource(nullptr);
        pc::setScanOutSink(nullptr);
        timeline::powerOn(setup);
        allocateBuffers();
    }
    void TearDown() override {
        pc::setRandomSource(nullptr);
        pc::setScanOutSink(nullptr);
        dosReleaseBuffers();
    }
    static void dosReleaseBuffers();
};

// A path in this test program's own folder for the files it writes: made at the first
// call (mkdtemp under the system's temporary folder, with the process id in its
// name), shared with the processes it starts (a death test's), and removed with all
// it holds when the process that made it ends. Two test programs that run at once
// never write over or remove each other's files.
std::string temporaryPath(const std::string& name);

// Runs the whole show in-process on the virtual clock; returns the exit code.
int runWholeShow(const pc::Setup& setup);

// A shell command's exit code (-1 when it did not exit) and what it wrote on its
// standard output; the command's own redirections say which streams those are.
struct CommandRun {
    int code = -1;
    std::string output;
};
CommandRun runCommand(const std::string& command);

// The number of presents made before the scene of that name begins (its first
// present's number), read off the show's scene table. A name not in the table ends
// the test program.
int firstPresentOf(const char* scene);

// Every draw returns this value (25600 makes every fire seed 100).
inline void forceDraws(int value) {
    pc::setRandomSource([value] { return value; });
}

}  // namespace test
