// memory.h: the show's memory that lives from one frame to the next, besides video
// memory and the frame buffers' bytes: what a snapshot of a run must keep so that the
// show can start again between two frames of a scene (playScenes). Between two frames
// the show holds nothing on its stack: each frame ends with its key test, and what the
// frames after it depend on is in video memory, in the three frame buffers and here.
// Read by the timeline (timeline/snapshots.cpp); inline, so the DOS program, which has
// no snapshots, builds nothing of it.
#pragma once

#include <array>
#include <cstddef>

#include "display/video.h"
#include "effects/font.h"
#include "effects/particles.h"
#include "effects/trig.h"

// One of the show's tables.
struct ShowTable {
    void* address;
    std::size_t bytes;
};

// The tables that carry state from frame to frame, in a fixed order: the particles, the
// trigonometric tables (built at start-up) and the glyph scratch.
inline std::array<ShowTable, 5> showTables() {
    return {{{particles, sizeof particles},
             {sin8Table, sizeof sin8Table},
             {sin128Table, sizeof sin128Table},
             {cos128Table, sizeof cos128Table},
             {glyphScratch, sizeof glyphScratch}}};
}

// The pointers to the frame buffers that the show obtained: backBuffer, workBuffer and
// extraBuffer (null after the farewell).
inline std::array<FrameBuffer**, 3> showBufferPointers() {
    return {&backBuffer, &workBuffer, &extraBuffer};
}
