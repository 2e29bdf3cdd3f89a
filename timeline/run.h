// run.h: a run of the show on the emulated PC, as the backends start it: the power-on
// and the process, with the seeks of the player's clock (player_clock.h) taken up in it.
#pragma once

#include "pc/emulator.h"

namespace timeline {

// Powers the machine on for a new run: text mode 3 with the standard colours, an empty
// screen, the clock at 0, playing (not paused), nothing remembered of an earlier run.
void powerOn(const pc::Setup& setup);
// Runs allocateBuffers and runShow to the process's end; returns the exit code.
// Tells the recorder the code; a record that could not be completed turns a clean
// exit into exit code 1. A seek (player_clock.h) starts the run over inside it; a
// seek asked for after the end is taken up by the next call, which replays the run.
int runProcess();

}  // namespace timeline
