// replay.h: what the run (run.cpp) and the player's clock (player_clock.cpp) tell each
// other; nothing outside timeline/ includes it.
//
// The player's clock owns the real-time clock, the pause, the seeks asked for and what
// a run keeps for its replays; the run owns everything a replay starts over. A seek is
// taken up on the show's thread: the run asks for a ReplayPlan, powers the machine on
// again from the plan's start and runs on the virtual clock up to the plan's target.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

#include "pc/emulator.h"

namespace timeline {

// A seek's destination: a moment, or the picture that first shows a present.
struct SeekTarget {
    std::int64_t ticks = 0;
    std::int64_t present = -1;  // >= 0: the first picture that shows present n
};

// Where a replay starts and where it goes. Every replay starts at power-on with what
// the run keeps, and then, where one serves, from the last snapshot before the target
// (snapshots.h).
struct ReplayPlan {
    pc::Setup setup;               // the run's setup, with the seed it took (no recorder once finished)
    std::time_t calendar = 0;  // the calendar read at the run's power-on
    std::int64_t seeks = 0;    // seeks asked for so far: the replay's pictures carry it
    // A keystroke the replay keeps: waiting at every key test from this many presents on.
    std::optional<std::int64_t> keyAfterPresents;
    SeekTarget target;
};

// ---- Called by the run, on the show's thread --------------------------------------

// Power-on: a new run, playing, the clock at 0 from now on, nothing kept of an
// earlier one. Keeps the setup (and its host clock, sleep and wake) for the replays.
void startPlayerClock(const pc::Setup& setup, std::time_t calendar);
// The real-time clock.
std::int64_t realTicks();
// The real-time clock reads `ticks` from now on (standing still there if paused).
void setRealClock(std::int64_t ticks);
// Whether a seek waits to be taken up (no lock: read at every service call).
bool seekWaiting();
// Takes up the seek asked for: from now on it is the one being replayed.
ReplayPlan takeUpSeek();
// The replay being made has reached its moment.
void replayReached();
// The process ended at `ticks`: a seek from now on goes from there, and the recorder
// has heard of the end (a replay records nothing).
void processEnded(std::int64_t ticks);
// While paused: holds the show's thread until a control wakes it, for 100 ms at most
// (a signal's termination cannot wake it), and returns true. A keystroke the run has
// not seen yet plays on instead (so that the show sees it at its next key test).
// While playing: returns false at once.
bool holdWhilePaused(bool keyDown);
// The seed the show took, kept the first time.
void keepSeed(std::uint16_t seed);
// A keystroke seen at a key test, kept the first time with the presents made by then:
// each frame loop tests the keyboard once per present, so the count names the key test.
void keepKeystroke(std::int64_t ticks, std::int64_t presents);

}  // namespace timeline
