// bench_machine.h: the machine every benchmark runs on: powered on headless, the
// console quiet, presents unpaced, the frame buffers allocated and the tables built.
#pragma once

#include "display/video.h"
#include "effects/trig.h"
#include "platform/emulated/emulator.h"
#include "show/driver.h"

inline void powerOnForBenchmark() {
    pc::Setup setup;
    setup.mirrorConsole = false;
    setup.paceFree = true;
    pc::powerOn(setup);
    // Power-on gives back every block the run before obtained: the buffers are new.
    allocateBuffers();
    buildTrigTables();
}
