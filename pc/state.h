// state.h: the emulated PC's state, shared by its sources (machine.cpp: the clock, the
// scan-out and the interfaces; vga.cpp: the adapter; dos.cpp: the DOS services;
// memory.cpp: the show's memory in a snapshot). Nothing outside pc/ includes it.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "pc/console.h"
#include "pc/emulator.h"
#include "pc/hooks.h"

namespace pc {

struct Dac {
    std::array<std::uint8_t, 768> entries{};
    std::uint8_t writeIndex = 0;
    std::uint8_t readIndex = 0;
    int writeComponent = 0;
    int readComponent = 0;
    std::array<std::uint8_t, 3> pending{};
};

// A block of memory the show holds (a frame buffer), obtained from the machine.
struct HeldBlock {
    void* address = nullptr;
    std::size_t bytes = 0;
};

// What a snapshot keeps of the machine (hooks.h).
struct MachineState {
    std::int64_t clock = 0;  // virtual clock, and the real one's reading when a replay ends
    std::time_t calendarAtPowerOn = 0;
    std::uint8_t mode = 3;
    Dac dac;
    TextScreen text;
    // The input status register's last read: which span (retrace or display) it fell in.
    bool statusReadBefore = false;
    std::int64_t statusSpan = 0;
    // Pacing of presents.
    std::int64_t presents = 0;
    std::int64_t lastPresentTime = 0;  // the moment of the last present
    std::int64_t holdFrom = 0;  // the next hold counts from here: the last present, or its hold's mark
    // Scan-out.
    std::int64_t nextRefresh = 0;
    // Runtime.
    std::uint32_t randomState = 1;
    int allocations = 0;
    std::string console;
};

// The machine: its state and what the run gives it.
struct Machine : MachineState {
    Setup setup;
    std::function<void(const ScanOut&)> sink;
    std::function<int()> randomSource;
    int failingAllocation = 0;
    std::vector<HeldBlock> blocks;  // held by the show, in the order obtained; a replay gives them back
    // A replay: the clock is virtual until `virtualUntil`, then real time.
    bool replaying = false;
    std::int64_t virtualUntil = 0;
    std::int64_t seeks = 0;  // what the pictures carry as ScanOut::seeks
    bool aside = false;      // played aside (playAside): the blocks are the live run's
};

extern Machine machine;
// A key pressed on the host (pressKey), and a termination asked for (requestTerminate).
extern std::atomic<bool> hostKeyDown;
extern std::atomic<int> terminateCode;
// Bytes of the run's console text already on standard output: a replay prints only what
// goes beyond them.
extern std::size_t consoleMirrored;

// The hooks set (a plain PC's when none are).
Hooks& hooks();

// Where a service call meets the run: a termination asked for, or what the hooks say.
// Every service that touches the screen, the DAC, the console, the clock or memory
// starts here. Those that do not: the random draws (they only compute),
// videoPresentEnd (it follows videoPresentBegin, which did), dosRelease (it only gives
// memory back, also on the way out), dosFatal (it ends the process anyway), and the
// report's queries (answers.cpp: fixed answers).
inline void sync() {
    abandonRunIfAsked();
}

// Waits until the clock reads `target`, scanning out the refreshes on the way.
void sleepUntil(std::int64_t target);
// The mode 3 colours of a VGA: the 64 EGA colours in DAC entries 0 to 63.
void loadTextColours();
// The mode 13h colours the BIOS loads.
void loadGraphicsColours();
// The input status register (port 3DAh).
std::uint8_t readInputStatus();
// The runtime's generator: the next draw.
int nextDraw();

}  // namespace pc
