// terminal_modes.h: the terminal as the terminal player holds it (terminal.cpp): its
// open files, its saved modes, the flags its signal handlers share, and the way in and
// the way back (takeOver, giveBack), which a handler may call: they are
// async-signal-safe. terminal_modes.cpp has them, and the handlers.
#pragma once

#include <signal.h>
#include <termios.h>

#include <atomic>
#include <cstddef>
#include <iterator>

namespace desktop::terminal {

// What the terminal is given back with: the end of a synchronised update, plain
// colours, automatic margins, the cursor, the normal screen.
inline constexpr char leaveSequence[] = "\x1b[?2026l\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
inline constexpr char enterSequence[] = "\x1b[?1049h\x1b[?7l\x1b[?25l";

// The flags the signal handlers share are atomics, not volatile sig_atomic_t: a signal
// sent to the process runs its handler on any thread (SIGTSTP on the main one, the
// SIGCONT after it on the machine's), and lock-free atomics are safe in a handler.
using SignalFlag = std::atomic<int>;
static_assert(SignalFlag::is_always_lock_free);

extern int outputFd;
// The same terminal opened once more, without blocking, so that a terminal that does not
// read (a stalled link, a frozen terminal) never holds the program: only this open file
// is non-blocking, not the one the shell shares. outputFd when it cannot be opened.
extern int writeFd;
extern int inputFd;  // -1: standard input is not a terminal, no keys
extern struct termios savedModes;
extern SignalFlag entered;
extern SignalFlag kittyImages;
extern SignalFlag resized;
// A picture was given up half-written: a sixel or kitty image may be open.
extern SignalFlag cutShort;
// The last picture's pacing question is not answered yet.
extern SignalFlag replyAwaited;
// A fatal signal came: the terminal is not waited for long.
extern SignalFlag dying;
// Continued after a stop: the replies asked for before it were flushed with the input.
extern SignalFlag continued;
// The terminal has no alternate screen of its own by default (GNU screen): the show's
// last picture is cleared away before the console's text is printed there.
extern SignalFlag clearOnLeave;

// How long the terminal is waited for when it is given back: as long as it takes to
// read a few screens over a working link, and never long when it does not read.
inline constexpr int giveBackMs = 3000;
inline constexpr int giveBackAfterRequestMs = 250;

// Milliseconds of the monotonic clock.
long long nowMs();
// Writes `data` within `milliseconds`; gives up sooner when the show is asked to end
// and `untilRequest` holds. Returns whether all of it went. Async-signal-safe.
bool writeWithin(const char* data, std::size_t size, int milliseconds, bool untilRequest = false);
// The terminal given back as it was (async-signal-safe), and taken over again: raw
// mode with the interrupt key left a signal, the alternate screen.
void giveBack();
void takeOver();

// The signals that end the program with a core or at once, and that nobody else
// handles: the terminal is given back first.
inline constexpr int fatalSignals[] = {SIGHUP, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE,
                                       SIGSEGV, SIGSYS, SIGXCPU, SIGXFSZ, SIGALRM, SIGVTALRM, SIGPROF};

// Installs the handlers the terminal needs and puts the previous ones back.
class TerminalSignals {
public:
    TerminalSignals();
    ~TerminalSignals();

private:
    struct sigaction previousResize_, previousStop_, previousContinue_;
    struct sigaction previousFatal_[std::size(fatalSignals)];
};

}  // namespace desktop::terminal
