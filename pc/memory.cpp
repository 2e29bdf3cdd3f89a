// memory.cpp: the memory of the program the emulated PC runs, kept in a snapshot and
// put back, block by block.
#include "pc/memory.h"

#include <algorithm>
#include <cstring>

#include "pc/state.h"
#include "platform/machine.h"

namespace pc {
namespace {

// The pixels of a picture: the part of video memory and of a block that pictures share;
// the rest of each is kept with the regions.
constexpr std::size_t pictureBytes = 64000;

bool holds(const std::shared_ptr<const Block>& block, const std::uint8_t* bytes, std::size_t count) {
    return block && block->size() == count && std::memcmp(block->data(), bytes, count) == 0;
}

// The bytes as a block: one already kept (this snapshot's so far, or the earlier one's)
// when it holds the same bytes, else a new copy.
std::shared_ptr<const Block> keepBlock(const std::uint8_t* bytes, std::size_t count,
                                       const std::vector<std::shared_ptr<const Block>>& candidates,
                                       std::size_t& added) {
    for (const auto& candidate : candidates)
        if (holds(candidate, bytes, count)) return candidate;
    added += count;
    return std::make_shared<const Block>(bytes, bytes + count);
}

}  // namespace

Memory keepMemory(const std::vector<Region>& regions, const std::vector<const void*>& pointers, const Memory* earlier,
                  std::size_t& added) {
    const std::vector<HeldBlock>& held = machine.blocks;
    std::vector<std::shared_ptr<const Block>> candidates;
    if (earlier) {
        candidates.push_back(earlier->video);
        candidates.insert(candidates.end(), earlier->blocks.begin(), earlier->blocks.end());
    }
    Memory memory;
    memory.video = keepBlock(videoSegmentA000, pictureBytes, candidates, added);
    candidates.push_back(memory.video);
    Block rest(videoSegmentA000 + pictureBytes, videoSegmentA000 + sizeof videoSegmentA000);
    for (const HeldBlock& block : held) {
        const auto* bytes = static_cast<const std::uint8_t*>(block.address);
        const std::size_t pixels = std::min(block.bytes, pictureBytes);
        memory.blocks.push_back(keepBlock(bytes, pixels, candidates, added));
        candidates.push_back(memory.blocks.back());
        rest.insert(rest.end(), bytes + pixels, bytes + block.bytes);
    }
    for (const Region& region : regions) {
        const auto* bytes = static_cast<const std::uint8_t*>(region.address);
        rest.insert(rest.end(), bytes, bytes + region.bytes);
    }
    memory.rest = keepBlock(rest.data(), rest.size(), {earlier ? earlier->rest : nullptr}, added);
    for (const void* pointer : pointers) {
        int of = -1;
        for (std::size_t i = 0; i < held.size(); ++i)
            if (held[i].address == pointer) of = int(i);
        memory.blockOf.push_back(of);
    }
    return memory;
}

std::vector<void*> restoreMemory(const Memory& memory, const std::vector<Region>& regions) {
    const std::vector<HeldBlock>& held = machine.blocks;
    std::memcpy(videoSegmentA000, memory.video->data(), pictureBytes);
    const std::uint8_t* rest = memory.rest->data();
    std::memcpy(videoSegmentA000 + pictureBytes, rest, sizeof videoSegmentA000 - pictureBytes);
    rest += sizeof videoSegmentA000 - pictureBytes;
    for (std::size_t i = 0; i < held.size() && i < memory.blocks.size(); ++i) {
        auto* bytes = static_cast<std::uint8_t*>(held[i].address);
        const std::size_t pixels = std::min(held[i].bytes, pictureBytes);
        std::memcpy(bytes, memory.blocks[i]->data(), pixels);
        std::memcpy(bytes + pixels, rest, held[i].bytes - pixels);
        rest += held[i].bytes - pixels;
    }
    for (const Region& region : regions) {
        std::memcpy(region.address, rest, region.bytes);
        rest += region.bytes;
    }
    std::vector<void*> pointers;
    for (int i : memory.blockOf)
        pointers.push_back(i >= 0 && std::size_t(i) < held.size() ? held[i].address : nullptr);
    return pointers;
}

}  // namespace pc
