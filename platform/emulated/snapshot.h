// snapshot.h: what a snapshot of the emulated PC keeps of the show's memory, and where
// the show can be started again; machine.cpp keeps the machine's own state beside it
// and takes and restores snapshots (replay.h).
//
// Between two frames of a scene the show holds nothing on its stack: each frame ends
// with its key test, and what the frames after it depend on is in memory: video memory,
// the three frame buffers, the particles, the trigonometric tables (and the glyph
// scratch), besides the machine's DAC, clock, console, text screen and generator. The
// scene table (show/scenes.h) says which frame of which scene a count of presents
// stands before, and playScenes starts the show there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace pc {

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

// One 64000-byte picture (or a frame buffer's pixels), shared by every snapshot that
// holds the same bytes.
using Block = std::vector<std::uint8_t>;

// The show's memory at a snapshot: the pictures in video memory and in the frame
// buffers (in the order they were obtained), and the rest: video memory past the
// picture, the buffers' spare bytes, the show's tables.
struct ShowMemory {
    std::shared_ptr<const Block> video;
    std::vector<std::shared_ptr<const Block>> buffers;
    std::shared_ptr<const Block> rest;
    // Which of the buffers backBuffer, workBuffer and extraBuffer point at (-1: none,
    // as after the farewell).
    int bufferOf[3] = {-1, -1, -1};
};

// A block of memory the show holds (a frame buffer), obtained from the machine.
struct HeldBlock {
    void* address = nullptr;
    std::size_t bytes = 0;
};

// Keeps the show's memory as it stands, sharing the blocks that hold the same bytes as
// one of `earlier`'s or as one kept before in this call; `added` grows by the bytes of
// the blocks it had to copy.
ShowMemory keepShowMemory(const std::uint8_t* video, const std::vector<HeldBlock>& buffers, const ShowMemory* earlier,
                          std::size_t& added);
// Puts it back: into video memory, the frame buffers (the same number, obtained in the
// same order) and the show's tables.
void restoreShowMemory(const ShowMemory& memory, std::uint8_t* video, const std::vector<HeldBlock>& buffers);

}  // namespace pc
