// dos.cpp: the emulated PC's DOS services and C runtime: console output, the key
// test, the delay, the calendar, the generator, memory and the process's end.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pc/console.h"
#include "pc/state.h"
#include "platform/machine.h"
#include "platform/random.h"

namespace pc {

// The runtime's generator: the C standard's portable example.
int nextDraw() {
    if (machine.randomSource) return machine.randomSource();
    return portableRandom(machine.randomState);
}

}  // namespace pc

using pc::machine;

void dosPrintf(const char* format, ...) {
    pc::sync();
    va_list args;
    va_start(args, format);
    std::string bytes = pc::formatPrintf(format, args);
    va_end(args);
    std::size_t from = machine.console.size();
    machine.console += bytes;
    if (machine.mode == 3) machine.text.write(bytes);
    std::size_t& mirrored = pc::consoleMirrored;
    if (machine.setup.mirrorConsole && machine.console.size() > mirrored) {
        // The log may still be shorter than what was already printed, as in a replay. With 100
        // bytes printed and a write that grows the log from 90 to 120, only the 20 bytes from 100
        // on go out.
        pc::consoleMirror(machine.console.substr(std::max(from, mirrored)));
        mirrored = machine.console.size();
    }
}

int dosKeyWaiting() {
    pc::sync();
    // The scripted key is not used up by a test: from keyAt on it counts as waiting at each call.
    // The hook has the final say over both keys.
    bool scripted = machine.setup.keyAt && pc::now() >= *machine.setup.keyAt;
    return pc::hooks().keyTest(scripted, pc::hostKeyDown) ? 1 : 0;
}

void dosDelay(std::uint16_t milliseconds) {
    pc::sync();
    pc::sleepUntil(pc::now() + std::int64_t(milliseconds) * pc::ticksPerMs);
}

std::uint32_t dosCalendarSeconds() {
    pc::sync();
    // The division drops the unfinished second, so the result steps up once per 25175000 ticks.
    return std::uint32_t(machine.calendarAtPowerOn + pc::now() / pc::ticksPerSecond);
}

void crtSeedRandom(std::uint32_t seed) {
    pc::sync();
    // A seed in the setup wins over the caller's, and the hook below is told the one in effect.
    machine.randomState = machine.setup.seed ? *machine.setup.seed : seed;
    pc::hooks().seeded(std::uint16_t(machine.randomState));
}

int crtRandom() {
    return pc::nextDraw();
}

void crtRandomDraws(std::int16_t* draws, int count) {
    if (machine.randomSource) {
        for (int i = 0; i < count; ++i) draws[i] = std::int16_t(machine.randomSource());
        return;
    }
    portableRandomDraws(machine.randomState, draws, count);
}

void* dosAllocate(std::uint32_t bytes) {
    pc::sync();
    // Counts from 1 and includes the failed request: with failingAllocation at 3, the third
    // request returns null and the fourth is served again.
    if (++machine.allocations == machine.failingAllocation) return nullptr;
    void* block = std::calloc(1, bytes);
    // Only blocks really obtained are listed, so dosRelease can find them by address.
    if (block) machine.blocks.push_back(pc::HeldBlock{block, bytes});
    return block;
}

void dosRelease(void* block) {
    if (machine.aside) return;  // the farewell played aside keeps the live run's buffers
    auto held = std::find_if(machine.blocks.begin(), machine.blocks.end(),
                             [block](const pc::HeldBlock& held) { return held.address == block; });
    // A null block matches no entry, and free ignores it.
    if (held != machine.blocks.end()) machine.blocks.erase(held);
    std::free(block);
}

// The message goes to stderr alone, not into the console log or the text screen, and the process
// ends with code 1.
void dosFatal(const char* message) {
    std::fprintf(stderr, "nocturn: %s\n", message);
    throw pc::ProcessExit{1};
}

void dosExit(int code) {
    // Comes before the throw because the service call hook may itself throw and abandon the run,
    // in which case this exit code is never raised.
    pc::sync();
    throw pc::ProcessExit{code};
}
