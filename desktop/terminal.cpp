// terminal.cpp: the machine in the terminal it was started from.
//
// The emulated PC runs on a thread of its own on the real-time clock, driven by the
// live runner (player/live.h), and the main thread draws the latest scanned-out picture whenever it looks
// different from the last one drawn: the 80x25 text screen as real text, centred,
// and everything else (the graphics, and the text screen in a terminal smaller than
// 80x25) fitted at 4:3 by Chafa (desktop/terminal_picture.h). Symbols are sent as
// the cells that changed (desktop/terminal_screen.h); a terminal that is slow to take
// them only holds the drawing back, and the pictures that came meanwhile are skipped.
//
// The terminal is in raw mode on the alternate screen while the show plays, with
// the terminal's own interrupt key left on: Ctrl+C is the SIGINT that main.cpp
// handles (a keystroke, then the end). Any other key is a keystroke. On every way
// out the terminal is given back as it was, and the console's text (the banner, the
// report, the credits) is printed on the normal screen, where the scrollback keeps it.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chafa.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "capture/message.h"
#include "desktop/backends.h"
#include "desktop/live.h"
#include "desktop/terminal_painter.h"
#include "platform/emulated/console.h"
#include "platform/emulated/render.h"

extern char** environ;

namespace desktop {
namespace {

// The smallest terminal the show starts in.
constexpr int minimumColumns = 20;
constexpr int minimumRows = 10;

// What the terminal is given back with: the end of a synchronised update, plain
// colours, automatic margins, the cursor, the normal screen.
constexpr char leaveSequence[] = "\x1b[?2026l\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
constexpr char enterSequence[] = "\x1b[?1049h\x1b[?7l\x1b[?25l";

// ---- The terminal's state, for the signal handlers too --------------------------------
int outputFd = STDOUT_FILENO;
int inputFd = -1;  // -1: standard input is not a terminal, no keys
struct termios savedModes;
volatile std::sig_atomic_t entered = 0;
volatile std::sig_atomic_t kittyImages = 0;
volatile std::sig_atomic_t resized = 0;

void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= std::size_t(n);
    }
}

// Async-signal-safe: only write() and tcsetattr().
void giveBack() {
    if (!entered) return;
    if (kittyImages) writeAll(outputFd, deleteKittyImages, sizeof deleteKittyImages - 1);
    writeAll(outputFd, leaveSequence, sizeof leaveSequence - 1);
    if (inputFd >= 0) tcsetattr(inputFd, TCSAFLUSH, &savedModes);
    entered = 0;
}

void takeOver() {
    if (inputFd >= 0) {
        struct termios raw = savedModes;
        raw.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
        raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | IEXTEN);
        // The interrupt key stays a signal; quit and suspend become keys of the show.
        raw.c_lflag |= ISIG;
        raw.c_cc[VQUIT] = _POSIX_VDISABLE;
        raw.c_cc[VSUSP] = _POSIX_VDISABLE;
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        tcsetattr(inputFd, TCSAFLUSH, &raw);
    }
    writeAll(outputFd, enterSequence, sizeof enterSequence - 1);
    entered = 1;
}

// A fatal signal gives the terminal back, then takes its usual course.
extern "C" void onFatalSignal(int signal) {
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
    resized = 1;  // everything is drawn again
}

extern "C" void onResize(int) {
    resized = 1;
}

const int fatalSignals[] = {SIGHUP, SIGQUIT, SIGILL, SIGABRT, SIGBUS, SIGFPE, SIGSEGV};

// Installs the handlers the terminal needs and puts the previous ones back.
class TerminalSignals {
public:
    TerminalSignals() {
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
    ~TerminalSignals() {
        sigaction(SIGWINCH, &previousResize_, nullptr);
        sigaction(SIGTSTP, &previousStop_, nullptr);
        sigaction(SIGCONT, &previousContinue_, nullptr);
        for (std::size_t i = 0; i < std::size(fatalSignals); ++i) sigaction(fatalSignals[i], &previousFatal_[i], nullptr);
    }

private:
    struct sigaction previousResize_, previousStop_, previousContinue_;
    struct sigaction previousFatal_[std::size(fatalSignals)];
};

// ---- What the terminal can do ----------------------------------------------------------
struct Abilities {
    PixelMode mode = PixelMode::symbols;
    ColourDepth depth = ColourDepth::trueColour;
};

// Detected from the environment by Chafa's terminal database (TERM, COLORTERM, the
// variables terminals set of their own), overridden by the options.
Abilities detect(const host::Options& options, ChafaTermInfo* terminal) {
    Abilities abilities;
    if (chafa_term_info_have_seq(terminal, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1))
        abilities.mode = PixelMode::kitty;
    else if (chafa_term_info_have_seq(terminal, CHAFA_TERM_SEQ_BEGIN_SIXELS))
        abilities.mode = PixelMode::sixels;
    abilities.depth = chafa_term_info_have_seq(terminal, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT)
                          ? ColourDepth::trueColour
                          : ColourDepth::indexed256;
    switch (options.terminalMode) {
        case host::TerminalMode::symbols: abilities.mode = PixelMode::symbols; break;
        case host::TerminalMode::sixels: abilities.mode = PixelMode::sixels; break;
        case host::TerminalMode::kitty: abilities.mode = PixelMode::kitty; break;
        case host::TerminalMode::automatic: break;
    }
    if (options.terminalColours == host::TerminalColours::indexed256) abilities.depth = ColourDepth::indexed256;
    if (options.terminalColours == host::TerminalColours::trueColour) abilities.depth = ColourDepth::trueColour;
    return abilities;
}

TerminalSize currentSize() {
    TerminalSize size;
    struct winsize window = {};
    if (ioctl(outputFd, TIOCGWINSZ, &window) == 0 && window.ws_col > 0 && window.ws_row > 0) {
        size.columns = window.ws_col;
        size.rows = window.ws_row;
        if (window.ws_xpixel >= window.ws_col && window.ws_ypixel >= window.ws_row) {
            size.cellWidth = window.ws_xpixel / window.ws_col;
            size.cellHeight = window.ws_ypixel / window.ws_row;
        }
    }
    return size;
}

// Waits up to `milliseconds` for keys; each read that brings bytes is one keystroke
// of the show. Returns whether a key came.
bool readKeys(int milliseconds) {
    if (inputFd < 0) {
        ::poll(nullptr, 0, milliseconds);
        return false;
    }
    struct pollfd input = {inputFd, POLLIN, 0};
    if (::poll(&input, 1, milliseconds) <= 0) return false;
    char bytes[64];
    ssize_t n = ::read(inputFd, bytes, sizeof bytes);
    return n > 0;
}

// The console's text, as the window's run leaves it on standard output.
void printConsole() {
    std::string text = pc::cp437ToUtf8(pc::consoleLog());
    if (!text.empty() && text.back() != '\n') text += '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Gives the terminal back at the end of the scope, whatever the way out.
struct TakenOver {
    TakenOver() {
        takeOver();
        std::atexit(giveBack);
    }
    ~TakenOver() { giveBack(); }
};

// The live runner's screen: the keys, the drawing of the pictures in cells, and the
// loop's sleeping, which is the wait for a key.
class TerminalScreen : public player::LiveScreen {
public:
    explicit TerminalScreen(TerminalPainter& painter) : painter_(painter) {}

    Input poll() override {
        Input input;
        input.keystroke = readKeys(5);
        if (resized) {
            resized = 0;
            painter_.resize(currentSize());
            input.redraw = drawn_;
        }
        return input;
    }
    void update(const pc::ScanOut& picture) override {
        picture_ = picture;
        drawn_ = true;
    }
    bool setOverlay(const std::vector<std::string>&, bool) override { return false; }
    void present() override {
        out_.clear();
        painter_.paint(picture_, out_);
        if (writeFailed_) return;
        std::size_t done = 0;
        while (done < out_.size()) {
            ssize_t n = ::write(outputFd, out_.data() + done, out_.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // The terminal is gone: the show ends as if interrupted.
                writeFailed_ = true;
                pc::requestTerminate(1);
                return;
            }
            done += std::size_t(n);
        }
    }
    void wait(bool) override {}
    std::vector<std::string> screenshot(const pc::ScanOut&, capture::ShotForm) override { return {}; }

private:
    TerminalPainter& painter_;
    pc::ScanOut picture_;
    bool drawn_ = false;
    std::string out_;
    bool writeFailed_ = false;
};

}  // namespace

int runTerminal(const host::Options& options) {
    const char* term = std::getenv("TERM");
    if (!isatty(outputFd)) {
        capture::reportError("--terminal needs a terminal on standard output, which is not one. Run with --headless to "
                    "play the show without one.");
        return 2;
    }
    if (!term || !*term || std::strcmp(term, "dumb") == 0) {
        capture::reportError("--terminal cannot draw on a terminal without cursor movement or colours (TERM=" +
                    capture::printable(term ? term : "") + "). Run with --headless to play the show without one.");
        return 2;
    }
    TerminalSize size = currentSize();
    if (size.columns < minimumColumns || size.rows < minimumRows) {
        capture::reportError("the terminal is " + std::to_string(size.columns) + "x" + std::to_string(size.rows) +
                    " characters, too small for the show (at least " + std::to_string(minimumColumns) + "x" +
                    std::to_string(minimumRows) + "). Make it larger, or run with --headless.");
        return 2;
    }
    DesktopRun run(options);
    if (int code = run.checkOutputs()) return code;
    if (int code = run.powerOn()) return code;

    ChafaTermDb* database = chafa_term_db_get_default();
    ChafaTermInfo* terminal = chafa_term_db_detect(database, environ);
    Abilities abilities = detect(options, terminal);
    inputFd = isatty(STDIN_FILENO) ? STDIN_FILENO : -1;
    if (inputFd >= 0) tcgetattr(inputFd, &savedModes);

    int exitCode = 0;
    {
        TerminalSignals signals;
        TakenOver taken;
        TerminalPainter painter(abilities.mode, abilities.depth, terminal);
        if (abilities.mode == PixelMode::kitty) kittyImages = 1;
        painter.resize(size);
        TerminalScreen screen(painter);
        exitCode = run.runner().play(screen);
    }
    chafa_term_info_unref(terminal);
    printConsole();
    return exitCode;
}

}  // namespace desktop
