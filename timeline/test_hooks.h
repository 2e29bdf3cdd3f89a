// test_hooks.h: what the tests use to look into the timeline's snapshots and to script
// its playing ahead, beside the emulated PC's own (pc/test_hooks.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace timeline {

// The snapshots the run keeps for its seeks (snapshots.h; in real time it plays ahead
// while it waits, to keep those of scenes it has not reached): for each the presents made
// before it and its moment's next refresh (a seek to a moment from that refresh's
// scan-out on can start from it); and the bytes they all hold.
struct SnapshotsKept {
    struct Moment {
        std::int64_t presents = 0;
        std::int64_t nextRefresh = 0;
    };
    std::vector<Moment> moments;
    std::size_t bytes = 0;
    bool complete = false;  // played ahead to the farewell: every one the run will keep
};
SnapshotsKept snapshotsKept();
// Whether runs keep snapshots and seeks start from them (on from the start; off, every
// seek replays from power-on).
void keepSnapshots(bool on);
// The most frames a slice of playing ahead plays (0: the usual 256), so that a test can
// have it go on slice after slice while the live run plays.
void playAheadInSlicesOf(int frames);

}  // namespace timeline
