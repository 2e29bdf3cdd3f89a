// bench_machine.h: the machine every benchmark runs on: powered on headless, the
// console quiet, presents unpaced, the frame buffers allocated and the tables built.
#pragma once

#include "display/video.h"
#include "effects/trig.h"
#include "pc/emulator.h"
#include "show/driver.h"
#include "timeline/run.h"

inline void powerOnForBenchmark() {
    pc::Setup setup;
    setup.mirrorConsole = false;
    setup.paceFree = true;
    timeline::powerOn(setup);
    // Power-on gives back every block the run before obtained: the buffers are new.
    allocateBuffers();
    buildTrigTables();
}
