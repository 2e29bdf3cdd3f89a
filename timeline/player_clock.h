// player_clock.h: the player's clock: pause, step and seek on the real-time clock.
//
// The window, the terminal and the page call these from their controls
// (player/controls.h), the tests directly; all are thread-safe. While paused the clock
// stands still: the show's thread sleeps, nothing is computed and no refresh is
// scanned out, so the picture stays. A seek replays the run from power-on on the
// virtual clock up to its moment, exactly as a headless run of the same seed would
// play it, then goes on in real time from there, or stays paused. The run keeps what
// makes it repeatable: the calendar read at power-on, the seed the show took, and the
// moment a keystroke was first seen (a seek to before it forgets the keystroke).
// A keystroke while paused plays on, so that the show sees it at its next key test.
#pragma once

#include <cstdint>
#include <optional>

namespace timeline {

void setPaused(bool paused);
bool paused();
// While paused: the clock moves on to the next refresh's scan-out, so exactly one more
// picture is scanned out. While playing it pauses.
void stepRefresh();
// Seeks to a moment of the clock (clamped to the start; past the end the replay plays
// to the end). The picture after it is the refresh a headless run shows at that moment.
// A seek asked for after the process's end is taken up by the next runProcess.
void seekTo(std::int64_t ticks);
// Seeks by `ticks` from the current moment (or from the moment of a seek not yet done).
void seekBy(std::int64_t ticks);
// Seeks to the picture that first shows present n (a scene's first frame). A
// keystroke seen before is forgotten.
void seekToPresent(std::int64_t n);
// A seek is asked for or its replay is under way.
bool seeking();
// Seeks asked for since power-on (the last one's number).
std::int64_t seeksAsked();
// The seed the show's seedRandom took in this run, once it has.
std::optional<std::uint16_t> seedTaken();
// The moment a keystroke was first seen at a key test in this run.
std::optional<std::int64_t> keystrokeSeen();
// The clock as it reads now, in ticks: the moment whose refresh the show scans out
// now (it waits when the show falls behind, and moves at a seek).
std::int64_t clockTicks();

}  // namespace timeline
