// hooks.h: the emulated PC as the timeline (timeline/) drives it: the hooks where the
// machine hands over its key tests, its presents and the spare time of its real-time
// waits, and what the timeline does to the machine for a replay, a snapshot and a slice
// played ahead. The machine knows nothing of seeks, snapshots or the show's memory;
// without hooks it is a plain PC. Nothing but the timeline includes this header.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>

#include "pc/emulator.h"

namespace pc {

// Set by the layer above (setHooks); every one is called on the show's thread, inside a
// service call of the show's.
struct Hooks {
    virtual ~Hooks() = default;
    // At the start of every service call that touches the screen, the DAC, the console,
    // the clock or memory, and of every slice of a real-time wait. It may throw, which
    // abandons the run there (the timeline's seeks: HACKING.md, "Hard parts").
    virtual void serviceCall() {}
    // A key test (dosKeyWaiting): `scripted` is the setup's keystroke (--key-at) and
    // `keyDown` a key pressed on the host (pressKey). Returns whether a keystroke waits.
    virtual bool keyTest(bool scripted, bool keyDown) { return scripted || keyDown; }
    // Present `presents` - 1 is complete in video memory; it was made at `ticks`.
    virtual void presented(std::int64_t presents, std::int64_t ticks) {
        (void)presents;
        (void)ticks;
    }
    // The show seeded the generator with `seed`.
    virtual void seeded(std::uint16_t seed) { (void)seed; }
    // In a real-time run, outside a replay: holds the show until the real-time clock
    // reads `moment`; the machine's clock moves on to it after. The time until then is
    // the machine's to spare: the hook may spend it. Without hooks a real-time
    // wait takes no time.
    virtual void waitForRealTime(std::int64_t moment) { (void)moment; }
    // A replay has reached the moment it runs to: the machine's clock reads it, and the
    // run goes on in real time from here.
    virtual void replayEnded() {}
};
// The hooks from now on (null: none). They live as long as the machine uses them.
void setHooks(Hooks* hooks);

// ---- A run --------------------------------------------------------------------------------
// Power-on for a new run: text mode 3 with the standard colours, an empty screen, the
// clock at 0, the calendar read as `calendar`; the tests' generator and the scan-out
// sink are kept. A termination asked for before still holds.
void powerOn(const Setup& setup, std::time_t calendar);
// The same, for a replay of the run: the console text already on standard output is
// not printed again.
void powerOnAgain(const Setup& setup, std::time_t calendar);
// Throws ProcessExit when a termination is asked for, and calls the serviceCall hook.
void abandonRunIfAsked();
// The process has ended with `code`: the console is flushed and the recorder told.
// Returns the code, or 1 for a clean exit whose record could not be completed.
int endProcess(int code);

// ---- Replays ------------------------------------------------------------------------------
// The clock is virtual until `ticks`, and every picture scanned out before the last one
// on the way is marked as the replay's (ScanOut::replay); then the replayEnded hook.
void replayUntil(std::int64_t ticks);
bool replaying();
// Ends the replay here.
void endReplay();
// The pictures scanned out from now on carry `seeks` (ScanOut::seeks).
void setPictureSeeks(std::int64_t seeks);

// ---- What the timeline asks ---------------------------------------------------------------
// A key pressed on the host (pressKey) since power-on.
bool keyIsDown();
// Whether the tests' generator replaces the runtime's (test_hooks.h).
bool randomSourceSet();
// Whether the show holds blocks of memory (dosAllocate).
bool blocksHeld();
// The next refresh to be scanned out.
std::int64_t nextRefresh();

// ---- The machine's state ------------------------------------------------------------------
// Everything of the machine that the show's code can see (the clock, the DAC, the text
// screen, the console, the generator's state, the presents, ...), without the run's
// setup, the scan-out sink, the tests' generator, the held blocks and the replay.
struct MachineState;
std::shared_ptr<const MachineState> saveMachineState();
// Puts a saved state back; the run's setup, sink, generator, blocks and replay stay.
void restoreMachineState(const MachineState& state);
// The bytes a saved state holds (without the console's text).
std::size_t machineStateBytes();
// Sets the whole machine aside, runs `play` on `from` (with the setup less its recorder
// and its console mirror, no scan-out, the held blocks, a replay without end), then puts
// the whole machine back as it was, also when `play` throws. The show's memory is the
// caller's to set aside. A block the show releases meanwhile stays held.
void playAside(const MachineState& from, const std::function<void()>& play);

}  // namespace pc
