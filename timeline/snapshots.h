// snapshots.h: the snapshots a run keeps for its seeks, where the show starts again
// from one, and the playing ahead that keeps them for scenes not reached yet; shared by
// the timeline's sources (run.cpp, snapshots.cpp, ahead.cpp).
//
// A snapshot is taken at a key test that found no keystroke: the machine's state
// (pc/hooks.h) and the show's memory (show/memory.h, kept by pc/memory.h). The scene
// table (show/scenes.h) says which frame of which scene a count of presents stands
// before, and playScenes starts the show there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "pc/hooks.h"
#include "pc/memory.h"
#include "timeline/replay.h"

namespace timeline {

// Where the show starts again: scene 1 to 17 of the scene table, and a frame of it.
struct ResumePoint {
    int scene = 1;
    int frame = 0;
};

// The frame that makes present `presents` (0-based) next, as a key test that has seen
// that many presents leaves the show: every frame of a scene ends with its key test,
// so the frame after it is the next one of the scene or the next scene's first.
// Nothing past the scenes (the farewell): nullopt.
std::optional<ResumePoint> resumePointAt(std::int64_t presents);

// Snapshots are kept at the first frame of every scene and every this many frames in it.
constexpr int snapshotFrames = 64;

// The machine as a key test left it, between two frames of a scene, and the show's
// memory then: the show starts again from here at `resume`.
struct Snapshot {
    ResumePoint resume;
    std::shared_ptr<const pc::MachineState> machine;
    std::int64_t nextRefresh = 0;  // the machine's next refresh to scan out then
    pc::Memory memory;
};

// What the replay under way keeps that the machine does not know: a keystroke waiting
// at every key test from this many presents on, and a seek's present not yet made.
struct ReplayAim {
    std::optional<std::int64_t> keyAfterPresents;
    std::int64_t present = -1;
};
extern ReplayAim replayAim;

// ---- snapshots.cpp ------------------------------------------------------------------------
// Power-on: nothing kept.
void forgetSnapshots();
// Whether runs keep snapshots (test_hooks.h).
bool snapshotsOn();
// The last snapshot the replay can start from (null: from power-on).
const Snapshot* snapshotBefore(const ReplayPlan& plan);
// The last snapshot kept (null: none yet).
const Snapshot* lastSnapshot();
// Whether `more` bytes besides a snapshot's own still fit the budget.
bool snapshotFits(std::size_t more);
// At a key test that found no keystroke: keeps a snapshot if one is due.
void keepSnapshot();
// The state at this key test (not one of the snapshots kept); scene 0: at power-on, the
// buffers obtained.
Snapshot snapshotHere(const ResumePoint& resume);
// The machine and the show's memory as the snapshot has them.
void restoreSnapshot(const Snapshot& snapshot);
// The show's memory as it stands, and put back.
pc::Memory keepShowMemory();
void restoreShowMemory(const pc::Memory& memory);

// ---- ahead.cpp ----------------------------------------------------------------------------
// Power-on: nothing played ahead.
void forgetAhead();
// The run's first slice starts at power-on (before its first key test there is no
// snapshot to play ahead from).
void playAheadFromPowerOn();
// Played ahead to the farewell: every snapshot the run will keep is kept.
bool aheadComplete();
// Plays a slice ahead if there is one to play and `ticksFree` of the clock to play it
// in; returns whether it did.
bool runAhead(std::int64_t ticksFree);
// At a key test that found no keystroke: ends the slice being played if it has had its
// time.
void pauseAheadIfDue();

}  // namespace timeline
