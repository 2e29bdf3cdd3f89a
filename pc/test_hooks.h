// test_hooks.h: what the tests use to script the emulated PC (machine.cpp), beside
// what every backend uses (emulator.h); the timeline's are timeline/test_hooks.h.
#pragma once

#include <cstdint>
#include <functional>

namespace pc {

// Replaces the runtime's generator: each draw comes from the function (null restores).
void setRandomSource(std::function<int()> source);
// Forgets a termination asked for, so that the next run plays (tests that end one run
// with requestTerminate and play another).
void cancelTerminate();
// Makes the n-th allocation (1-based) fail; 0: none fails.
void failAllocation(int n);
// Moves the virtual clock on to `ticks`, as if the show had waited until then.
void advanceClockTo(std::int64_t ticks);

}  // namespace pc
