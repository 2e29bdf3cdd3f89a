// support.cpp: fixtures for in-process tests.
#include "support.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "capture/scenes.h"
#include "platform/machine.h"

namespace test {

void MachineTest::dosReleaseBuffers() {
    dosRelease(backBuffer);
    dosRelease(workBuffer);
    dosRelease(extraBuffer);
    backBuffer = workBuffer = extraBuffer = nullptr;
}

int runWholeShow(const pc::Setup& setup) {
    pc::powerOn(setup);
    return pc::runProcess();
}

CommandRun runCommand(const std::string& command) {
    CommandRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    int status = pclose(pipe);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

int firstPresentOf(const char* scene) {
    int number = capture::sceneNumber(scene);
    if (number < 1) {
        std::fprintf(stderr, "no scene \"%s\" in the scene table\n", scene);
        std::abort();
    }
    return int(capture::sceneFirstPresent(number));
}

}  // namespace test
