// terminal.cpp: the machine in the terminal it was started from.
//
// The emulated PC runs on a thread of its own on the real-time clock, driven by the
// live runner (player/live.h), and the main thread draws the latest scanned-out
// picture whenever it looks different from the last one drawn: the 80x25 text screen
// as real text, centred, and everything else (the graphics, and the text screen in a
// terminal smaller than 80x25) fitted at 4:3 by Chafa (desktop/terminal_picture.h),
// as the terminal's replies say it can show them (desktop/terminal_query.h). Symbols
// are sent as the cells that changed (desktop/terminal_screen.h).
//
// The terminal sets the pace: after each picture it is asked for its device
// attributes, and the next picture goes only once the reply has come, so that at most
// one picture is on its way however slow the link and however much sits in its
// buffers; the pictures that came meanwhile are skipped. The writes never block: keys
// and the termination request are looked at while a picture is being written, and a
// terminal that stops reading does not keep the program from ending.
//
// The terminal is in raw mode on the alternate screen while the show plays, with
// the terminal's own interrupt key left on: Ctrl+C is the SIGINT that main.cpp
// handles (a keystroke, then the end). Any other key is a keystroke. On every way
// out the terminal is given back as it was, and the console's text (the banner, the
// report, the credits) is printed on the normal screen, where the scrollback keeps it.
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chafa.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>

#include "capture/message.h"
#include "desktop/backends.h"
#include "desktop/live.h"
#include "desktop/terminal_link.h"
#include "desktop/terminal_modes.h"
#include "desktop/terminal_painter.h"
#include "desktop/terminal_query.h"
#include "pc/console.h"
#include "pc/render.h"
#include "player/live.h"
#include "timeline/player_clock.h"

extern char** environ;

namespace desktop {
using namespace terminal;
namespace {

// The smallest terminal the show starts in.
constexpr int minimumColumns = 20;
constexpr int minimumRows = 10;

// ---- What the terminal can do ----------------------------------------------------------
// How long the terminal has to answer its questions before the show: a terminal that
// answers at all does so at once, over a link as slow as a link's round trip.
constexpr int answerMs = 1000;
// The shortest time between two pictures: every other frame of the show's 70 Hz at
// most (no terminal shows more than about 60 a second, and each picture costs Chafa's
// work on all its cells: this halves the processor's time, and the eye sees the same).
constexpr int pictureGapMs = 27;
// How long a picture stays the latest before the link, with nothing else to carry,
// sends the detail it was drawn without.
constexpr long long stillMs = 100;

TerminalEnvironment environmentOf(ChafaTermInfo* terminal) {
    setlocale(LC_CTYPE, "");
    TerminalEnvironment environment = environmentFrom(environ, nl_langinfo(CODESET));
    environment.kitty = chafa_term_info_have_seq(terminal, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1);
    environment.sixels = chafa_term_info_have_seq(terminal, CHAFA_TERM_SEQ_BEGIN_SIXELS);
    environment.trueColour = chafa_term_info_have_seq(terminal, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT);
    // mlterm says who it is only here (it has 24-bit colours whatever TERM says).
    if (std::getenv("MLTERM")) environment.trueColour = true;
    for (const char* name : {"TERM", "TERM_PROGRAM"}) {
        const char* value = std::getenv(name);
        if (value && drawsSextants(value)) environment.sextants = true;
    }
    return environment;
}

// Asks the terminal what it is (desktop/terminal_query.h), waiting up to answerMs for
// the reply that comes last. Keys typed meanwhile are dropped.
TerminalReplies askTerminal(ReplyReader& reader, const TerminalEnvironment& environment) {
    TerminalReplies replies;
    if (inputFd < 0) return replies;
    bool multiplexed = environment.multiplexer != TerminalEnvironment::Multiplexer::none;
    const char* queries = multiplexed ? multiplexerQueries : terminalQueries;
    if (!writeWithin(queries, std::strlen(queries), answerMs, true)) return replies;
    long long deadline = nowMs() + answerMs;
    while (!replies.answered && pc::terminateRequested() == 0) {
        long long left = deadline - nowMs();
        if (left <= 0) break;
        struct pollfd input = {inputFd, POLLIN, 0};
        if (::poll(&input, 1, int(left)) <= 0) continue;
        char bytes[512];
        ssize_t n = ::read(inputFd, bytes, sizeof bytes);
        if (n > 0) reader.take(std::string_view(bytes, std::size_t(n)), replies);
    }
    return replies;
}

TerminalSize currentSize(const TerminalReplies& replies) {
    TerminalSize size;
    struct winsize window = {};
    if (ioctl(outputFd, TIOCGWINSZ, &window) == 0 && window.ws_col > 0 && window.ws_row > 0) {
        size.columns = window.ws_col;
        size.rows = window.ws_row;
        // Only a size a real terminal's cells can have (beyond it: the usual 1:2).
        if (plausibleCellSize(window.ws_xpixel / window.ws_col, window.ws_ypixel / window.ws_row)) {
            size.cellWidth = window.ws_xpixel / window.ws_col;
            size.cellHeight = window.ws_ypixel / window.ws_row;
        } else if (replies.cellWidth > 0 && replies.cellHeight > 0) {
            size.cellWidth = replies.cellWidth;
            size.cellHeight = replies.cellHeight;
        }
    }
    return size;
}

// The console's text, as the window's run leaves it on standard output (in ASCII where
// the locale's characters are not UTF-8).
void printConsole(bool ascii) {
    std::string text = pc::cp437ToUtf8(pc::consoleLog());
    if (ascii) {
        text.clear();
        for (char c : pc::consoleLog())
            text += c == '\n' || c == '\r' || c == '\t' ? c : asciiGlyph(pc::cp437Glyph(std::uint8_t(c)));
    }
    if (!text.empty() && text.back() != '\n') text += '\n';
    std::fflush(stdout);
    writeWithin(text.data(), text.size(), pc::terminateRequested() ? giveBackAfterRequestMs : giveBackMs, true);
}

// Gives the terminal back at the end of the scope, whatever the way out.
struct TakenOver {
    TakenOver() {
        takeOver();
        std::atexit(giveBack);
    }
    ~TakenOver() { giveBack(); }
};

// The terminal opened once more without blocking (see writeFd), when it is the same one.
int openWithoutBlocking(int fd) {
    const char* name = ttyname(fd);
    if (!name) return fd;
    int opened = ::open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (opened < 0) return fd;
    struct stat a, b;
    if (fstat(fd, &a) != 0 || fstat(opened, &b) != 0 || a.st_rdev != b.st_rdev) {
        ::close(opened);
        return fd;
    }
    return opened;
}

// What was chosen and why, into the file NOCTURN_TERMINAL_LOG names (for the tests, and
// for whoever wonders why a terminal is drawn as it is).
void logDrawing(const char* path, const TerminalDrawing& drawing, const TerminalReplies& replies,
                const TerminalSize& size) {
    std::FILE* file = std::fopen(path, "w");
    if (!file) return;
    const char* mode = drawing.mode == PixelMode::kitty    ? "kitty"
                       : drawing.mode == PixelMode::sixels ? "sixels"
                                                           : "symbols";
    const char* symbols = drawing.symbols == SymbolSet::sextants    ? "sextants"
                          : drawing.symbols == SymbolSet::quadrants ? "quadrants"
                                                                    : "halves";
    std::fprintf(file, "mode %s\ncolours %s\nimage-colours %s\nsymbols %s\npaced %s\nreason %s\n", mode,
                 drawing.depth == ColourDepth::trueColour ? "truecolour" : "256",
                 drawing.imageDepth == ColourDepth::trueColour ? "truecolour" : "256", symbols,
                 drawing.paced ? "yes" : "no", capture::printable(drawing.reason).c_str());
    std::fprintf(file, "version %s\ncells %dx%d of %dx%d pixels\nlargest-image %dx%d\nregisters %d\n",
                 capture::printable(replies.version).c_str(), size.columns, size.rows, size.cellWidth, size.cellHeight,
                 drawing.largestWidth, drawing.largestHeight, replies.colourRegisters);
    std::fclose(file);
}

// The live runner's screen: the keys and replies, the drawing of the pictures, paced
// by the terminal, and the loop's sleeping, which is the wait for the terminal.
class TerminalScreen : public player::LiveScreen {
public:
    // `clockLog`: where each picture sent is told with the moment and the show's clock
    // (null: nowhere).
    TerminalScreen(TerminalPainter& painter, Link& link, const TerminalReplies& replies, std::FILE* clockLog)
        : painter_(painter), link_(link), replies_(replies), clockLog_(clockLog) {}

    Input poll() override {
        Input input;
        input.keystroke = link_.pump(0) || keyWaiting_;
        keyWaiting_ = false;
        if (resized) {
            resized = 0;
            painter_.resize(currentSize(replies_));
            input.redraw = drawn_;
        }
        return input;
    }
    void update(const pc::ScanOut& picture) override {
        picture_ = picture;
        drawn_ = true;
        changedAt_ = nowMs();
    }
    bool setOverlay(const std::vector<std::string>&, bool) override { return false; }
    // The picture goes when the terminal is ready for it; until then it waits, and a
    // later picture takes its place.
    void present() override {
        waiting_ = true;
        sendWhenReady();
    }
    void wait(bool) override {
        // A key that comes now is the next poll's: the runner looks at it there.
        if (link_.pump(link_.writing() ? 20 : 5)) keyWaiting_ = true;
        sendWhenReady();
    }
    std::vector<std::string> screenshot(const pc::ScanOut&, capture::ShotForm) override { return {}; }

    // After the show: the last picture sent and shown (the farewell), and the last
    // replies read, so that none of them reaches the shell; within a bound, and never
    // past a termination request.
    void finish() {
        long long until = nowMs() + giveBackMs;
        while ((waiting_ || !link_.settled()) && nowMs() < until && pc::terminateRequested() == 0 &&
               !link_.failed()) {
            link_.pump(20);
            sendWhenReady();
        }
    }

    // Why the show was ended: a picture that could not be made (empty: none was).
    const std::string& failure() const { return failure_; }

private:
    void sendWhenReady() {
        if (!link_.ready() || !failure_.empty()) return;
        // A picture drawn coarser than the finest (or in part) and the latest for a while:
        // its detail, now that the link has nothing else to carry.
        bool refine = !waiting_ && drawn_ && nowMs() - changedAt_ >= stillMs && painter_.owesDetail();
        if (!waiting_ && !refine) return;
        if (nowMs() - sentAt_ < pictureGapMs) return;
        sentAt_ = nowMs();
        waiting_ = false;
        out_.clear();
        std::size_t budget = link_.budget();
        try {
            // Half the budget: a picture that comes meanwhile waits for half as long.
            if (refine)
                painter_.refine(picture_, out_, budget / 2);
            else
                painter_.paint(picture_, out_, budget, link_.roomy());
        } catch (const KittyImageError& error) {
            // Said once the terminal is given back; the show ends as if interrupted.
            failure_ = error.what();
            pc::requestTerminate(1);
            return;
        }
        // The moment (the monotonic clock's) and the show's clock, both in ms (what the
        // slow-link test reads the show's clock at each of its pictures from), the
        // picture's bytes, its budget and the level of detail it was drawn at.
        if (clockLog_)
            std::fprintf(clockLog_, "clock %lld %lld %zu %zu %d\n", nowMs(),
                         (long long)(timeline::clockTicks() / pc::ticksPerMs), out_.size(), budget,
                         painter_.quality());
        link_.send(out_);
    }

    TerminalPainter& painter_;
    Link& link_;
    const TerminalReplies& replies_;
    std::FILE* clockLog_;
    pc::ScanOut picture_;
    bool drawn_ = false;
    bool waiting_ = false;  // a picture is to be sent
    bool keyWaiting_ = false;
    long long sentAt_ = 0;
    long long changedAt_ = 0;
    std::string out_;
    std::string failure_;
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
    if (!isatty(STDIN_FILENO) && !options.keyAtSeconds) {
        capture::reportError("--terminal reads its keys from standard input, which is not a terminal: no key could "
                             "end the show. Run it from a terminal, or give --key-at SECONDS.");
        return 2;
    }
    TerminalReplies replies;
    TerminalSize size = currentSize(replies);
    if (size.columns < minimumColumns || size.rows < minimumRows) {
        capture::reportError("the terminal is " + std::to_string(size.columns) + "x" + std::to_string(size.rows) +
                    " characters, too small for the show (at least " + std::to_string(minimumColumns) + "x" +
                    std::to_string(minimumRows) + "). Make it larger, or run with --headless.");
        return 2;
    }
    DesktopRun run(options);
    if (int code = run.checkOutputs()) return code;
    if (int code = run.powerOn()) return code;

    // Chafa's pictures on this thread alone: its pool of a thread per processor cost
    // more in handing over and waiting than it saved (0.7 instead of 1.1 cores at
    // 160x60), and on a loaded machine its threads wait for processors.
    chafa_set_n_threads(1);
    ChafaTermDb* database = chafa_term_db_get_default();
    ChafaTermInfo* terminal = chafa_term_db_detect(database, environ);
    TerminalEnvironment environment = environmentOf(terminal);
    // Whatever the database lacks for a mode the terminal is found (or told) to have.
    ChafaTermInfo* fallback = chafa_term_db_get_fallback_info(database);
    chafa_term_info_supplement(terminal, fallback);
    chafa_term_info_unref(fallback);
    inputFd = isatty(STDIN_FILENO) ? STDIN_FILENO : -1;
    if (inputFd >= 0) tcgetattr(inputFd, &savedModes);
    writeFd = openWithoutBlocking(outputFd);

    int exitCode = 0;
    std::string failure, notice;
    bool ascii = false;
    {
        TerminalSignals signals;
        TakenOver taken;
        ReplyReader reader;
        replies = askTerminal(reader, environment);
        TerminalDrawing drawing = chooseDrawing(options, replies, environment);
        notice = drawing.notice;
        ascii = drawing.ascii;
        if (drawing.paintClears) clearOnLeave = 1;
        if (drawing.lacking && options.terminalStrict) {
            giveBack();
            chafa_term_info_unref(terminal);
            if (writeFd != outputFd) ::close(writeFd);
            writeFd = outputFd;
            capture::reportError(notice);
            return 2;
        }
        TerminalPainter painter(drawing, terminal);
        if (drawing.mode == PixelMode::kitty) kittyImages = 1;
        size = currentSize(replies);
        painter.resize(size);
        std::FILE* clockLog = nullptr;
        if (const char* log = std::getenv("NOCTURN_TERMINAL_LOG")) {
            logDrawing(log, drawing, replies, size);
            clockLog = std::fopen(log, "a");
        }
        Link link(reader, replies, drawing.paced);
        TerminalScreen screen(painter, link, replies, clockLog);
        exitCode = run.runner().play(screen);
        if (pc::terminateRequested() == 0) screen.finish();
        failure = screen.failure();
        if (clockLog) std::fclose(clockLog);
    }
    chafa_term_info_unref(terminal);
    if (!notice.empty()) capture::reportError(notice);
    printConsole(ascii);
    if (writeFd != outputFd) ::close(writeFd);
    writeFd = outputFd;
    if (!failure.empty()) {
        capture::reportError(failure);
        return 1;
    }
    return exitCode;
}

}  // namespace desktop
