// term_harness.cpp: a scripted terminal on a pty for the terminal tests: it runs COMMAND
// on a pty of its own, answers the questions a terminal is asked as one terminal or
// another would (as it reads them: a terminal that stops reading answers nothing), reads
// at a set speed or stops reading for a while, types keys and sends signals at set
// moments, and follows what it is sent on a screen of cells of its own (the normal and
// the alternate screen, the cursor, automatic margins), to say at the end what the
// terminal was left showing.
//   term_harness [OPTIONS] -- COMMAND [ARGUMENTS...]
//     --size CxR          the terminal's size in cells (default 100x40)
//     --as NAME           answer as xterm (no graphics, the default), vt340 (sixels),
//                         kitty (kitty graphics), or none (nothing at all)
//     --split MS          each DA1 reply in two pieces, MS milliseconds apart
//     --delay MS          every answer MS milliseconds after its question was read (a
//                         link's round trip)
//     --cell WxH          the cell size answered to CSI 16 t (no answer without)
//     --rate BYTES        read at most BYTES a second (no limit without)
//     --at MS:ACTION      at MS milliseconds after the show took the terminal (the
//                         alternate screen set): key:TEXT (C escapes: \x03; key:ctrl-c),
//                         signal:NAME (TERM, INT, HUP), stop (stop reading until the end),
//                         (a key typed meanwhile goes when it reads on, in one write with
//                         the first answer it gives then),
//                         stop:MS (for MS milliseconds). Repeatable, in order.
//     --pictures FILE     writes each picture as it stands at the end of its synchronised
//                         update (its moment from the show's start, each cell's colours as
//                         a whole): the reference a slower run is matched against
//     --match FILE        matches each picture against those of FILE (term_reference's,
//                         or another run's --pictures: the nearest in colour among those
//                         of the 2.5 s before, the latest of those as near): the picture's
//                         lag is how much later it came than the last moment its match
//                         was shown; the report gets "pictures N", "lag-median MS",
//                         "lag-p90 MS", "lag-p99 MS", "lag-max MS", "farewell-lag MS" (how
//                         much later than its match the farewell's first picture came; -1:
//                         none) (and --lags FILE each picture's "MOMENT LAG")
//     --clock FILE        the moments of the pictures are the show's clock, read in FILE
//                         (lines "clock MOMENT SHOW": this machine's monotonic clock and
//                         the show's, in ms, as NOCTURN_TERMINAL_LOG has them) after the
//                         end; without it, the time since the show took the terminal
//     --report FILE       at the end, one line each: "exit N", "alternate 0|1",
//                         "cursor 0|1", "autowrap 0|1", "farewell MS" (the farewell's line
//                         first seen, after the last action; -1 never), "ended MS" (COMMAND's
//                         end after the last action), "title TEXT" (an OSC title, or an APC
//                         string not kitty's), "bytes N", "started 0|1", "first-farewell MS"
//                         (from the start; -1 never), "colour-sequences N" (SGRs that set a
//                         colour), "high-bytes N" (text bytes beyond ASCII), and the normal
//                         screen's text after "normal:" lines.
// Exits with 0 once COMMAND has ended and everything it wrote is read (2 on a bad
// command line).
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pty_child.h"
#include "term_screen.h"

namespace {

using termharness::Screen;

long long nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Action {
    long long at = 0;
    std::string kind;  // key, signal, stop
    std::string value;
};

std::string unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() + 0 && text[i + 1] == 'x') {
            out += char(std::strtol(text.substr(i + 2, 2).c_str(), nullptr, 16));
            i += 3;
        } else if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'e') {
            out += '\x1b';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

int usage() {
    std::fprintf(stderr, "usage: term_harness [--size CxR] [--as xterm|vt340|kitty|none] [--split MS] [--delay MS]\n"
                         "       [--cell WxH] [--rate BYTES] [--at MS:ACTION]... [--report FILE] -- COMMAND [ARGUMENTS...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int columns = 100, rows = 40, split = 0, delay = 0, cellWidth = 0, cellHeight = 0;
    double rate = 0;
    std::string as = "xterm";
    const char* reportPath = nullptr;
    const char* picturesPath = nullptr;
    const char* matchPath = nullptr;
    const char* lagsPath = nullptr;
    const char* clockPath = nullptr;
    std::vector<Action> actions;
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (i + 1 >= argc) return usage();
        std::string v = argv[++i];
        if (a == "--size") {
            if (std::sscanf(v.c_str(), "%dx%d", &columns, &rows) != 2) return usage();
        } else if (a == "--as") {
            as = v;
        } else if (a == "--split") {
            split = std::atoi(v.c_str());
        } else if (a == "--delay") {
            delay = std::atoi(v.c_str());
        } else if (a == "--cell") {
            if (std::sscanf(v.c_str(), "%dx%d", &cellWidth, &cellHeight) != 2) return usage();
        } else if (a == "--rate") {
            rate = std::atof(v.c_str());
        } else if (a == "--report") {
            reportPath = argv[i];
        } else if (a == "--pictures") {
            picturesPath = argv[i];
        } else if (a == "--match") {
            matchPath = argv[i];
        } else if (a == "--lags") {
            lagsPath = argv[i];
        } else if (a == "--clock") {
            clockPath = argv[i];
        } else if (a == "--at") {
            Action action;
            std::size_t colon = v.find(':');
            if (colon == std::string::npos) return usage();
            action.at = std::atoll(v.c_str());
            std::string rest = v.substr(colon + 1);
            std::size_t second = rest.find(':');
            action.kind = rest.substr(0, second);
            if (second != std::string::npos) action.value = rest.substr(second + 1);
            actions.push_back(action);
        } else {
            return usage();
        }
    }
    if (i >= argc) return usage();

    struct winsize size = {};
    size.ws_col = (unsigned short)columns;
    size.ws_row = (unsigned short)rows;
    int master = -1;
    pid_t child = startOnPty(argv + i, &size, master);
    if (child < 0) return 2;
    signal(SIGPIPE, SIG_IGN);
    long long* startedAt = nullptr;  // set below

    std::string da1 = as == "vt340" ? "\x1b[?63;1;2;4;6;9;15;16;22;28c"
                      : as == "kitty" ? "\x1b[?62;c"
                                      : "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
    std::string version = as == "vt340" || as == "xterm" ? "\x1bP>|XTerm(379)\x1b\\"
                          : as == "kitty"                ? "\x1bP>|kitty(0.26.5)\x1b\\"
                                                         : "";
    Screen screen(columns, rows);
    std::size_t cellCount = std::size_t(columns) * rows;
    // The reference pictures: moments and colours.
    std::vector<long long> referenceAt;
    std::vector<std::uint32_t> reference;
    if (matchPath) {
        std::FILE* file = std::fopen(matchPath, "rb");
        if (!file) {
            std::perror(matchPath);
            return 2;
        }
        long long at;
        std::vector<std::uint32_t> cells(cellCount);
        while (std::fread(&at, sizeof at, 1, file) == 1 &&
               std::fread(cells.data(), sizeof cells[0], cellCount, file) == cellCount) {
            referenceAt.push_back(at);
            reference.insert(reference.end(), cells.begin(), cells.end());
        }
        std::fclose(file);
    }
    // Pictures are compared in blocks of 4x2 cells, each its cells' mean colour: a
    // picture drawn coarser on a slow link (fewer colours, blank cells of their symbols'
    // mean) is still nearest to its own moment.
    int blockColumns = (columns + 3) / 4, blockRows = (rows + 1) / 2;
    std::size_t blockCount = std::size_t(blockColumns) * blockRows;
    auto blocks = [&](const std::uint32_t* cells, std::vector<int>& out) {
        out.assign(blockCount * 3, 0);
        std::vector<int> counts(blockCount, 0);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x) {
                std::uint32_t c = cells[std::size_t(y) * columns + x];
                std::size_t b = std::size_t(y / 2) * blockColumns + x / 4;
                out[3 * b] += int(c >> 16 & 255);
                out[3 * b + 1] += int(c >> 8 & 255);
                out[3 * b + 2] += int(c & 255);
                ++counts[b];
            }
        for (std::size_t b = 0; b < blockCount; ++b)
            for (int k = 0; k < 3; ++k) out[3 * b + k] /= std::max(1, counts[b]);
    };
    std::vector<int> referenceBlocks, scratch;
    for (std::size_t k = 0; k < referenceAt.size(); ++k) {
        blocks(&reference[k * cellCount], scratch);
        referenceBlocks.insert(referenceBlocks.end(), scratch.begin(), scratch.end());
    }
    std::FILE* pictures = picturesPath ? std::fopen(picturesPath, "wb") : nullptr;
    // Each picture as it stood at the end of its synchronised update: the moment it was
    // read (this clock's), its blocks, whether it shows the farewell.
    struct Shown {
        long long at;
        std::vector<int> blocks;
        bool farewell;
    };
    std::vector<Shown> shownPictures;
    long long started = -1, lastActionAt = -1, farewellAt = -1, endedAt = -1, firstFarewell = -1;
    std::size_t next = 0, bytes = 0;
    long long stoppedUntil = -1;  // -2: until the end
    startedAt = &started;
    screen.onPicture = [&] {
        if (*startedAt < 0) return;
        long long now = nowMs();
        if (pictures) {
            long long at = now - *startedAt;
            std::fwrite(&at, sizeof at, 1, pictures);
            std::fwrite(screen.shade.data(), sizeof screen.shade[0], cellCount, pictures);
        }
        if (referenceAt.empty()) return;
        Shown shown{now, {}, screen.text(screen.cells()).find("Have a nice day") != std::string::npos};
        blocks(screen.shade.data(), shown.blocks);
        shownPictures.push_back(std::move(shown));
    };
    int status = 0;
    bool exited = false, open = true;
    double allowance = 0;
    long long last = nowMs();
    // The answers on their way: bytes and the moment they go.
    std::vector<std::pair<long long, std::string>> answers;
    // Keys typed while the terminal was stopped, and when it read on.
    std::string heldKeys;
    long long resumedAt = -1;
    while (open) {
        long long now = nowMs();
        if (rate > 0) {
            allowance = std::min(allowance + double(now - last) * rate / 1000, rate / 10 + 1);
        }
        last = now;
        // The script's actions, from the show's start.
        while (started >= 0 && next < actions.size() && now - started >= actions[next].at) {
            const Action& action = actions[next++];
            lastActionAt = now;
            farewellAt = -1;
            if (action.kind == "key") {
                // Typed into a terminal that has stopped, a key goes when it reads on,
                // after the answers it owes.
                std::string key = action.value == "ctrl-c" ? std::string("\x03") : unescape(action.value);
                if (stoppedUntil == -1)
                    answers.push_back({now, key});
                else
                    heldKeys += key;
            } else if (action.kind == "signal") {
                int sig = action.value == "INT" ? SIGINT : action.value == "HUP" ? SIGHUP : SIGTERM;
                kill(child, sig);
            } else if (action.kind == "stop") {
                stoppedUntil = action.value.empty() ? -2 : now + std::atoll(action.value.c_str());
            }
        }
        if (!exited) {
            pid_t done = waitpid(child, &status, WNOHANG);
            if (done == child) {
                exited = true;
                endedAt = now;
                if (stoppedUntil == -2) stoppedUntil = now;  // the terminal reads on
            }
        }
        bool reading = stoppedUntil == -1 || (stoppedUntil >= 0 && now >= stoppedUntil);
        if (reading && stoppedUntil != -1) resumedAt = now;
        if (reading) stoppedUntil = -1;
        do {
            bool mayRead = reading && (rate <= 0 || allowance >= 1);
            struct pollfd fd = {master, short(mayRead ? POLLIN : 0), 0};
            poll(&fd, 1, mayRead ? 5 : 2);
            if (!mayRead || !(fd.revents & (POLLIN | POLLHUP | POLLERR))) break;
            static char buffer[1 << 20];
            std::size_t want = sizeof buffer;
            if (rate > 0) want = std::min(want, std::size_t(allowance));
            ssize_t n = read(master, buffer, want);
            if (n <= 0) {
                if (n < 0 && (errno == EINTR || errno == EAGAIN)) break;
                if (exited) open = false;  // everything read
                else usleep(2000);
                break;
            }
            allowance -= double(n);
            bytes += std::size_t(n);
            screen.take(buffer, std::size_t(n));
            if (started < 0 && screen.onAlternate) started = nowMs();
            // The answers to what was asked, in the order asked.
            if (as != "none") {
                for (char q : screen.questions) {
                    std::string reply;
                    if (q == 'v') reply = version;
                    if (q == 'k' && as == "kitty") reply = "\x1b_Gi=31;OK\x1b\\";
                    if (q == 't' && cellWidth > 0)
                        reply = "\x1b[6;" + std::to_string(cellHeight) + ";" + std::to_string(cellWidth) + "t";
                    if (q == 'c') {
                        if (split > 0) {
                            answers.push_back({nowMs() + delay, da1.substr(0, 4)});
                            answers.push_back({nowMs() + delay + split, da1.substr(4)});
                            continue;
                        }
                        reply = da1;
                    }
                    if (!reply.empty()) answers.push_back({nowMs() + delay, reply});
                }
            }
            screen.questions.clear();
            if (farewellAt < 0 && screen.text(screen.cells()).find("Have a nice day") != std::string::npos) {
                farewellAt = nowMs();
                if (firstFarewell < 0) firstFarewell = farewellAt;
            }
        } while (false);
        // What is due goes in one write, as a terminal sends what it has.
        std::string due;
        long long sending = nowMs();
        for (auto it = answers.begin(); it != answers.end();) {
            if (it->first <= sending && reading) {
                due += it->second;
                it = answers.erase(it);
            } else {
                ++it;
            }
        }
        // The keys typed while it was stopped go with the first answer after it (or
        // alone if none comes within 200 ms).
        if (!heldKeys.empty() && reading && (!due.empty() || sending - resumedAt > 200)) {
            due += heldKeys;
            heldKeys.clear();
        }
        if (!due.empty() && write(master, due.data(), due.size()) < 0) {
        }
    }
    if (pictures) std::fclose(pictures);
    // The show's clock at each moment of this one: from the clock file's readings (the
    // latest before the moment, run on from there), or else from the show's start.
    std::vector<std::pair<long long, long long>> readings;  // this clock's moment, the show's
    if (clockPath) {
        std::FILE* file = std::fopen(clockPath, "r");
        char line[256];
        long long at, show;
        while (file && std::fgets(line, sizeof line, file))
            if (std::sscanf(line, "clock %lld %lld", &at, &show) == 2) readings.push_back({at, show});
        if (file) std::fclose(file);
    }
    auto showClock = [&](long long at) -> long long {
        if (!clockPath) return at - started;
        auto after = std::upper_bound(readings.begin(), readings.end(), std::make_pair(at, LLONG_MAX));
        if (after == readings.begin()) return LLONG_MIN;
        --after;
        return after->second + (at - after->first);
    };
    // Each picture matched: the nearest in colour among the reference's pictures of the
    // 2.5 s before on the show's clock (and a little after; the show's plasmas repeat
    // themselves after 3.7 s), the latest of those as near (a picture that stays the same
    // for a while is as late as its last moment). Its lag is how much later it came than
    // the last moment the reference showed its match: the show's refresh before the
    // reference's next picture.
    constexpr long long refreshMs = 14;  // 1000 / 70.086, a little less
    std::vector<std::pair<long long, long long>> lags;  // moment, lag
    long long farewellLag = -1;
    for (const Shown& shown : shownPictures) {
        long long at = showClock(shown.at);
        if (at == LLONG_MIN) continue;
        std::vector<std::pair<long long, std::size_t>> distances;
        long long best = -1;
        for (std::size_t k = 0; k < referenceAt.size(); ++k) {
            if (referenceAt[k] < at - 2500 || referenceAt[k] > at + 300) continue;
            const int* r = &referenceBlocks[k * blockCount * 3];
            long long d = 0;
            for (std::size_t c = 0; c < blockCount * 3; ++c) d += std::abs(shown.blocks[c] - r[c]);
            distances.push_back({d, k});
            if (best < 0 || d < best) best = d;
        }
        if (best < 0) continue;
        long long near = best + best / 20 + (long long)blockCount;
        std::size_t matched = 0;
        bool any = false;
        for (const auto& [d, k] : distances)
            if (d <= near && (!any || k > matched)) {
                matched = k;
                any = true;
            }
        long long until = matched + 1 < referenceAt.size() ? referenceAt[matched + 1] - refreshMs : LLONG_MAX;
        until = std::max(until, referenceAt[matched]);
        long long lag = until == LLONG_MAX ? 0 : std::max(0LL, at - until);
        lags.push_back({clockPath ? at : shown.at - started, lag});
        // The farewell stays: how much later than the show's it first came.
        if (shown.farewell && farewellLag < 0) farewellLag = std::max(0LL, at - referenceAt[matched]);
    }
    if (reportPath) {
        std::FILE* report = std::fopen(reportPath, "w");
        if (!report) return 2;
        int code = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
        long long base = lastActionAt >= 0 ? lastActionAt : started;
        std::fprintf(report, "exit %d\nalternate %d\ncursor %d\nautowrap %d\nfarewell %lld\nended %lld\n", code,
                     int(screen.onAlternate), int(screen.cursor), int(screen.autowrap),
                     farewellAt >= 0 ? farewellAt - base : -1, endedAt - base);
        std::fprintf(report, "title %s\nbytes %zu\nstarted %d\n", screen.title.c_str(), bytes, int(started >= 0));
        std::fprintf(report, "first-farewell %lld\ncolour-sequences %lld\nhigh-bytes %lld\n",
                     firstFarewell >= 0 ? firstFarewell - started : -1, screen.colourSequences, screen.highBytes);
        if (!lags.empty()) {
            std::vector<long long> sorted;
            for (const auto& lag : lags) sorted.push_back(lag.second);
            std::sort(sorted.begin(), sorted.end());
            auto at = [&](double q) { return sorted[std::min(sorted.size() - 1, std::size_t(q * double(sorted.size())))]; };
            std::fprintf(report, "pictures %zu\nlag-median %lld\nlag-p90 %lld\nlag-p99 %lld\nlag-max %lld\n",
                         sorted.size(), at(0.5), at(0.9), at(0.99), sorted.back());
            std::fprintf(report, "farewell-lag %lld\n", farewellLag);
        }
        if (lagsPath) {
            std::FILE* file = std::fopen(lagsPath, "w");
            for (const auto& [moment, lag] : lags)
                if (file) std::fprintf(file, "%lld %lld\n", moment, lag);
            if (file) std::fclose(file);
        }
        std::string normal = screen.text(screen.normal);
        std::size_t at = 0;
        while (at < normal.size()) {
            std::size_t end = normal.find('\n', at);
            std::fprintf(report, "normal:%s\n", normal.substr(at, end - at).c_str());
            at = end + 1;
        }
        std::fclose(report);
    }
    return 0;
}
