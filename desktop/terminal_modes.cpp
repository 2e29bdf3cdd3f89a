// terminal_modes.cpp: the terminal as the terminal player holds it: the way in and the
// way back, and the signal handlers that give it back (terminal_modes.h).
#include "desktop/terminal_modes.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <ctime>

#include "desktop/terminal_painter.h"
#include "pc/emulator.h"

namespace desktop::terminal {

int outputFd = STDOUT_FILENO;
int writeFd = STDOUT_FILENO;
int inputFd = -1;  // -1: standard input is not a terminal, no keys
struct termios savedModes;
SignalFlag entered = 0;
SignalFlag kittyImages = 0;
SignalFlag resized = 0;
SignalFlag cutShort = 0;
SignalFlag replyAwaited = 0;
SignalFlag dying = 0;
SignalFlag continued = 0;
SignalFlag clearOnLeave = 0;

long long nowMs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// Writes `data` within `milliseconds`; gives up sooner when the show is asked to end
// and `untilRequest` holds. Returns whether all of it went. Async-signal-safe (write,
// poll, clock_gettime).
bool writeWithin(const char* data, std::size_t size, int milliseconds, bool untilRequest) {
    long long deadline = nowMs() + milliseconds;
    while (size > 0) {
        ssize_t n = ::write(writeFd, data, size);
        if (n > 0) {
            data += n;
            size -= std::size_t(n);
            continue;
        }
        if (n < 0 && errno != EINTR && errno != EAGAIN) return false;
        long long left = deadline - nowMs();
        if (left <= 0 || (untilRequest && pc::terminateRequested())) return false;
        struct pollfd output = {writeFd, POLLOUT, 0};
        ::poll(&output, 1, int(std::min(left, 50LL)));
    }
    return true;
}

namespace {

// Reads the terminal's input for up to `milliseconds`, until the end of a device
// attributes reply (ESC [ ? digits and semicolons, c); what else comes is dropped.
// Returns whether the reply came. Async-signal-safe (read, poll, clock_gettime).
bool awaitReply(int milliseconds) {
    long long deadline = nowMs() + milliseconds;
    int state = 0;  // 0 nothing, 1 ESC, 2 ESC [, 3 ESC [ ?, then its parameters
    while (true) {
        char bytes[256];
        ssize_t n = ::read(inputFd, bytes, sizeof bytes);
        for (ssize_t i = 0; i < n; ++i) {
            char c = bytes[i];
            if (state == 3 && c == 'c') return true;
            bool parameter = (c >= '0' && c <= '9') || c == ';';
            if (c == '\x1b')
                state = 1;
            else if ((state == 1 && c == '[') || (state == 2 && c == '?'))
                ++state;
            else if (state != 3 || !parameter)
                state = 0;
        }
        if (n < 0 && errno != EINTR && errno != EAGAIN) return false;
        long long left = deadline - nowMs();
        if (left <= 0) return false;
        if (n > 0) continue;
        struct pollfd input = {inputFd, POLLIN, 0};
        if (::poll(&input, 1, int(left)) < 0 && errno != EINTR) return false;
    }
}

}  // namespace

// Async-signal-safe: only read(), write(), poll(), tcflush() and tcsetattr().
void giveBack() {
    if (!entered) return;
    entered = 0;
    // One write within one wait: CAN and the string terminator that end an escape
    // sequence, a sixel or a kitty image cut off halfway, kitty's images deleted, the
    // terminal's modes.
    constexpr char clearScreen[] = "\x1b[0m\x1b[H\x1b[2J";
    constexpr char cancel[] = "\x18\x1b\\";
    char bytes[sizeof cancel + sizeof deleteKittyImages + sizeof clearScreen + sizeof leaveSequence];
    std::size_t size = 0;
    auto add = [&](const char* text, std::size_t length) {
        std::memcpy(bytes + size, text, length);
        size += length;
    };
    add(cancel, sizeof cancel - 1);
    if (kittyImages) add(deleteKittyImages, sizeof deleteKittyImages - 1);
    if (clearOnLeave) add(clearScreen, sizeof clearScreen - 1);
    add(leaveSequence, sizeof leaveSequence - 1);
    // The cancel only where a picture was cut short.
    std::size_t start = cutShort ? 0 : sizeof cancel - 1;
    bool hurried = pc::terminateRequested() || dying;
    // The last picture's question: its answer, when it comes soon, is not left for the
    // shell (its prompt would show "^[[?64;1;2;...c"). One that does not come soon is
    // thrown away with what the terminal has not read yet, the question with it
    // (unless the terminal had read it and stopped before answering).
    if (replyAwaited && inputFd >= 0 && !dying && !awaitReply(giveBackAfterRequestMs)) {
        tcflush(writeFd, TCOFLUSH);
        start = 0;
    }
    replyAwaited = 0;
    if (!writeWithin(bytes + start, size - start, hurried ? giveBackAfterRequestMs : giveBackMs)) {
        // The terminal does not read (stopped, a stalled link): what is queued for it
        // is thrown away, and the way back goes in its place, whole, for when it reads
        // on, wherever in a sequence it had stopped.
        tcflush(writeFd, TCOFLUSH);
        writeWithin(bytes, size, giveBackAfterRequestMs);
    }
    if (inputFd >= 0) {
        // The replies not yet read are not the shell's. (Not TCSAFLUSH: it would wait
        // for a terminal that may not read.)
        tcflush(inputFd, TCIFLUSH);
        tcsetattr(inputFd, TCSANOW, &savedModes);
    }
}

void takeOver() {
    if (inputFd >= 0) {
        struct termios raw = savedModes;
        raw.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
        raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | IEXTEN);
        // The interrupt key stays a signal; quit and suspend become keys of the show.
        // NOFLSH: the signal throws nothing away, neither the picture on its way nor the
        // pacing question whose answer the next picture waits for.
        raw.c_lflag |= ISIG | NOFLSH;
        raw.c_cc[VQUIT] = _POSIX_VDISABLE;
        raw.c_cc[VSUSP] = _POSIX_VDISABLE;
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        tcsetattr(inputFd, TCSANOW, &raw);
    }
    writeWithin(enterSequence, sizeof enterSequence - 1, giveBackMs, true);
    entered = 1;
}

// A fatal signal gives the terminal back, then takes its usual course.
extern "C" void onFatalSignal(int signal) {
    dying = 1;
    giveBack();
    ::raise(signal);
}

// Stopped from outside: the terminal is the shell's until the show continues.
extern "C" void onContinue(int);
extern "C" void onStop(int) {
    giveBack();
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigaction(SIGTSTP, &action, nullptr);
    ::raise(SIGTSTP);
}
extern "C" void onContinue(int) {
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = onStop;
    sigaction(SIGTSTP, &action, nullptr);
    if (!entered) takeOver();
    continued = 1;
    resized = 1;  // everything is drawn again
}

extern "C" void onResize(int) {
    resized = 1;
}

TerminalSignals::TerminalSignals() {
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = onResize;
    sigaction(SIGWINCH, &action, &previousResize_);
    action.sa_handler = onStop;
    sigaction(SIGTSTP, &action, &previousStop_);
    action.sa_handler = onContinue;
    sigaction(SIGCONT, &action, &previousContinue_);
    // Only where nobody else handles them: one shot, then the usual course.
    action.sa_flags = SA_RESETHAND;
    action.sa_handler = onFatalSignal;
    for (std::size_t i = 0; i < std::size(fatalSignals); ++i) {
        sigaction(fatalSignals[i], nullptr, &previousFatal_[i]);
        if (previousFatal_[i].sa_handler == SIG_DFL) sigaction(fatalSignals[i], &action, nullptr);
    }
}
TerminalSignals::~TerminalSignals() {
    sigaction(SIGWINCH, &previousResize_, nullptr);
    sigaction(SIGTSTP, &previousStop_, nullptr);
    sigaction(SIGCONT, &previousContinue_, nullptr);
    for (std::size_t i = 0; i < std::size(fatalSignals); ++i) sigaction(fatalSignals[i], &previousFatal_[i], nullptr);
}

}  // namespace desktop::terminal
