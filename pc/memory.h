// memory.h: the memory of the program the emulated PC runs, as a snapshot keeps it:
// video memory, the blocks the program obtained (dosAllocate), and the regions of its
// own that it names (its tables), block by block, each shared with an earlier snapshot
// that holds the same bytes. What to keep is the program's to say (show/memory.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace pc {

// One 64000-byte picture (or a block's pixels), or the rest of the memory in one.
using Block = std::vector<std::uint8_t>;

// A region of the program's own memory.
struct Region {
    void* address = nullptr;
    std::size_t bytes = 0;
};

// The memory at a snapshot: the picture in video memory and in each held block (in the
// order they were obtained), and the rest: video memory past the picture, the blocks'
// bytes past theirs, the regions. And for each pointer handed in, which held block it
// pointed at (-1: none).
struct Memory {
    std::shared_ptr<const Block> video;
    std::vector<std::shared_ptr<const Block>> blocks;
    std::shared_ptr<const Block> rest;
    std::vector<int> blockOf;
};

// Keeps the memory as it stands, sharing the blocks that hold the same bytes as one of
// `earlier`'s or as one kept before in this call; `added` grows by the bytes of the
// blocks it had to copy.
Memory keepMemory(const std::vector<Region>& regions, const std::vector<const void*>& pointers, const Memory* earlier,
                  std::size_t& added);
// Puts it back into video memory, the held blocks (the same number, obtained in the same
// order) and the regions; returns the pointers, each to its block as held now (null: none).
std::vector<void*> restoreMemory(const Memory& memory, const std::vector<Region>& regions);

}  // namespace pc
