// support.cpp: fixtures for in-process tests.
#include "support.h"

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

int firstPresentOf(const char* scene) {
    int number = pc::sceneNumber(scene);
    if (number < 1) {
        std::fprintf(stderr, "no scene \"%s\" in the scene table\n", scene);
        std::abort();
    }
    return int(pc::sceneFirstPresent(number));
}

}  // namespace test
