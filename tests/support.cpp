// support.cpp: fixtures for in-process tests.
#include "support.h"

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

}  // namespace test
