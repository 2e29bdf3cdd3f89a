// fire.h: the fire, computed in place on backBuffer.
#pragma once

#include <cstdint>

// One fire step: seed rows 197 and 198, the upward pass, clear rows 198 and 199.
void fireFrame();
// The upward averaging pass over backBuffer (rows 198 up to 1). Called by fireFrame.
void firePropagate();
// The same pass in the form for a 32-bit register machine (word_form.h): one chain,
// the sums made from sums of the row before. firePropagate calls it where that is
// the target's form; the tests call it everywhere.
void firePropagate32();
// The same pass source after source exactly as the rule reads: the reference
// firePropagate is held to.
void firePropagateReference();
// The seeds of a step: every column of rows 197 and 198 gets randomBelow(128), drawn
// again while below 72. Called by fireFrame; the reference is held to.
void fireSeeds();
void fireSeedsReference();
// A draw scaled to 0..n-1: (d * n) / 32768.
std::int16_t randomBelow(std::int16_t n);
