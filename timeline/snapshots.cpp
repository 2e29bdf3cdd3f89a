// snapshots.cpp: the snapshots a run keeps for its seeks: taken at key tests, chosen
// for a replay, put back; and where the show starts again from one.
#include "timeline/snapshots.h"

#include <iterator>
#include <map>
#include <vector>

#include "show/memory.h"
#include "show/scenes.h"
#include "timeline/test_hooks.h"

namespace timeline {
namespace {

// The snapshots of the run since power-on, by the presents made before each; what
// they hold, at most snapshotBudget bytes.
std::map<std::int64_t, Snapshot> snapshots;
std::size_t snapshotBytes = 0;
constexpr std::size_t snapshotBudget = 8 << 20;
bool keeping = true;

// What a snapshot holds besides the blocks of its memory.
std::size_t snapshotOwnBytes() {
    return sizeof(Snapshot) + pc::machineStateBytes();
}

std::vector<pc::Region> showRegions() {
    std::vector<pc::Region> regions;
    for (const ShowTable& table : showTables()) regions.push_back({table.address, table.bytes});
    return regions;
}

pc::Memory keepShowMemory(const pc::Memory* earlier, std::size_t& added) {
    std::vector<const void*> pointers;
    for (FrameBuffer** pointer : showBufferPointers()) pointers.push_back(*pointer);
    return pc::keepMemory(showRegions(), pointers, earlier, added);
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

pc::Memory keepShowMemory() {
    std::size_t unused = 0;
    return keepShowMemory(nullptr, unused);
}

void restoreShowMemory(const pc::Memory& memory) {
    const std::vector<void*> pointers = pc::restoreMemory(memory, showRegions());
    const auto slots = showBufferPointers();
    for (std::size_t p = 0; p < slots.size(); ++p)
        *slots[p] = p < pointers.size() ? static_cast<FrameBuffer*>(pointers[p]) : nullptr;
}

void forgetSnapshots() {
    snapshots.clear();
    snapshotBytes = 0;
}

bool snapshotsOn() {
    return keeping;
}

// Before the seek's moment (its next refresh the seek's picture or one before it) or
// its present, and before a key test that sees the keystroke the replay keeps.
const Snapshot* snapshotBefore(const ReplayPlan& plan) {
    for (auto at = snapshots.rbegin(); at != snapshots.rend(); ++at) {
        const Snapshot& snapshot = at->second;
        if (plan.keyAfterPresents && at->first >= *plan.keyAfterPresents) continue;
        if (plan.target.present >= 0 ? at->first <= plan.target.present
                                     : pc::scanOutTime(snapshot.nextRefresh) <= std::max(plan.target.ticks, pc::scanOutTime(0)))
            return &snapshot;
    }
    return nullptr;
}

const Snapshot* lastSnapshot() {
    return snapshots.empty() ? nullptr : &snapshots.rbegin()->second;
}

bool snapshotFits(std::size_t more) {
    return snapshotBytes + snapshotOwnBytes() + more + 5 * 65536 <= snapshotBudget;
}

// When it stands before a scene's first frame or every snapshotFrames frames in it,
// and the budget allows.
void keepSnapshot() {
    const std::int64_t presents = pc::presentCount();
    if (!keeping || pc::randomSourceSet() || snapshots.count(presents)) return;
    std::optional<ResumePoint> resume = resumePointAt(presents);
    if (!resume || resume->frame % snapshotFrames != 0) return;
    const std::size_t console = pc::consoleLog().size();
    if (!snapshotFits(console)) return;
    auto next = snapshots.lower_bound(presents);
    const pc::Memory* earlier = next == snapshots.begin() ? nullptr : &std::prev(next)->second.memory;
    Snapshot snapshot = {*resume, pc::saveMachineState(), pc::nextRefresh(), {}};
    snapshot.memory = keepShowMemory(earlier, snapshotBytes);
    snapshotBytes += snapshotOwnBytes() + console;
    snapshots.emplace(presents, std::move(snapshot));
}

Snapshot snapshotHere(const ResumePoint& resume) {
    return {resume, pc::saveMachineState(), pc::nextRefresh(), keepShowMemory()};
}

// The replay's own setup, sink, generator, blocks and aim stay.
void restoreSnapshot(const Snapshot& snapshot) {
    pc::restoreMachineState(*snapshot.machine);
    restoreShowMemory(snapshot.memory);
}

// ---- The tests' side ------------------------------------------------------------------------

SnapshotsKept snapshotsKept() {
    SnapshotsKept kept;
    for (const auto& [presents, snapshot] : snapshots) kept.moments.push_back({presents, snapshot.nextRefresh});
    kept.bytes = snapshotBytes;
    kept.complete = aheadComplete();
    return kept;
}

void keepSnapshots(bool on) {
    keeping = on;
}

}  // namespace timeline
