// snapshot.cpp: the show's memory in a snapshot, and where the show starts again.
#include "platform/emulated/snapshot.h"

#include <algorithm>
#include <cstring>

#include "display/video.h"
#include "effects/font.h"
#include "effects/particles.h"
#include "effects/trig.h"
#include "platform/machine.h"
#include "show/scenes.h"

namespace pc {
namespace {

// The show's tables that live from frame to frame, in this order.
struct Table {
    void* address;
    std::size_t bytes;
};
const Table showTables[] = {
    {particles, sizeof particles},
    {sin8Table, sizeof sin8Table},
    {sin128Table, sizeof sin128Table},
    {cos128Table, sizeof cos128Table},
    {glyphScratch, sizeof glyphScratch},
};

// The pixels of a picture: the part of video memory and of a frame buffer that
// pictures share; the rest of each is kept with the tables.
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

std::optional<ResumePoint> resumePointAt(std::int64_t presents) {
    std::int64_t first = 0;
    for (int scene = 1; scene <= sceneCount; ++scene) {
        const int frames = showScenes[scene - 1].frames;
        // A scene that presents nothing (the flash) starts where the one before ended.
        if (presents < first + frames || (frames == 0 && presents == first))
            return ResumePoint{scene, int(presents - first)};
        first += frames;
    }
    return std::nullopt;
}

ShowMemory keepShowMemory(const std::uint8_t* video, const std::vector<HeldBlock>& buffers, const ShowMemory* earlier,
                          std::size_t& added) {
    std::vector<std::shared_ptr<const Block>> candidates;
    if (earlier) {
        candidates.push_back(earlier->video);
        candidates.insert(candidates.end(), earlier->buffers.begin(), earlier->buffers.end());
    }
    ShowMemory memory;
    memory.video = keepBlock(video, pictureBytes, candidates, added);
    candidates.push_back(memory.video);
    Block rest(video + pictureBytes, video + sizeof videoSegmentA000);
    for (const HeldBlock& buffer : buffers) {
        const auto* bytes = static_cast<const std::uint8_t*>(buffer.address);
        const std::size_t pixels = std::min(buffer.bytes, pictureBytes);
        memory.buffers.push_back(keepBlock(bytes, pixels, candidates, added));
        candidates.push_back(memory.buffers.back());
        rest.insert(rest.end(), bytes + pixels, bytes + buffer.bytes);
    }
    for (const Table& table : showTables) {
        const auto* bytes = static_cast<const std::uint8_t*>(table.address);
        rest.insert(rest.end(), bytes, bytes + table.bytes);
    }
    memory.rest = keepBlock(rest.data(), rest.size(), {earlier ? earlier->rest : nullptr}, added);
    FrameBuffer* const pointers[3] = {backBuffer, workBuffer, extraBuffer};
    for (int p = 0; p < 3; ++p)
        for (std::size_t i = 0; i < buffers.size(); ++i)
            if (buffers[i].address == pointers[p]) memory.bufferOf[p] = int(i);
    return memory;
}

void restoreShowMemory(const ShowMemory& memory, std::uint8_t* video, const std::vector<HeldBlock>& buffers) {
    std::memcpy(video, memory.video->data(), pictureBytes);
    const std::uint8_t* rest = memory.rest->data();
    std::memcpy(video + pictureBytes, rest, sizeof videoSegmentA000 - pictureBytes);
    rest += sizeof videoSegmentA000 - pictureBytes;
    for (std::size_t i = 0; i < buffers.size() && i < memory.buffers.size(); ++i) {
        auto* bytes = static_cast<std::uint8_t*>(buffers[i].address);
        const std::size_t pixels = std::min(buffers[i].bytes, pictureBytes);
        std::memcpy(bytes, memory.buffers[i]->data(), pixels);
        std::memcpy(bytes + pixels, rest, buffers[i].bytes - pixels);
        rest += buffers[i].bytes - pixels;
    }
    for (const Table& table : showTables) {
        std::memcpy(table.address, rest, table.bytes);
        rest += table.bytes;
    }
    FrameBuffer** const pointers[3] = {&backBuffer, &workBuffer, &extraBuffer};
    for (int p = 0; p < 3; ++p) {
        const int i = memory.bufferOf[p];
        *pointers[p] = i >= 0 && std::size_t(i) < buffers.size() ? static_cast<FrameBuffer*>(buffers[i].address) : nullptr;
    }
}

}  // namespace pc
