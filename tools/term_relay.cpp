// term_relay.cpp: a terminal link of a set speed for the terminal tests, and a look at
// a terminal's modes.
//   term_relay [--rate BYTES] [--log FILE] -- COMMAND [ARGUMENTS...]
//       runs COMMAND on a terminal of its own (a pty of this terminal's size, resized
//       with it) and carries what it writes to this terminal at BYTES a second (no
//       limit without --rate), holding what is not yet carried as a network link's
//       buffers do (without a bound); what this terminal sends (keys, replies) goes to
//       COMMAND at once. --log keeps every byte COMMAND wrote. Exits as COMMAND did
//       once everything it wrote has been carried.
//   term_relay modes FILE
//       asks this terminal (DECRQM) whether the alternate screen (1049), the cursor
//       (25), automatic margins (7) and synchronised updates (2026) are set, and writes
//       one line "MODE VALUE" each into FILE: 1 set, 2 reset, 0 not known, "none" for
//       no reply.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "pty_child.h"

namespace {

volatile sig_atomic_t resized = 0;
volatile sig_atomic_t forwarded = 0;
pid_t child = -1;

extern "C" void onResize(int) {
    resized = 1;
}
extern "C" void onForward(int signal) {
    if (child > 0) kill(child, signal);
    forwarded = signal;
}

double seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void copySize(int from, int to) {
    struct winsize size = {};
    if (ioctl(from, TIOCGWINSZ, &size) == 0) ioctl(to, TIOCSWINSZ, &size);
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

int usage() {
    std::fprintf(stderr, "usage: term_relay [--rate BYTES] [--log FILE] -- COMMAND [ARGUMENTS...]\n"
                         "       term_relay modes FILE\n");
    return 2;
}

// Whether `replies` holds a DA1 reply: ESC [ ? digits and semicolons, then c.
bool answeredDeviceAttributes(const std::string& replies) {
    for (std::size_t at = replies.find("\x1b[?"); at != std::string::npos; at = replies.find("\x1b[?", at + 1)) {
        std::size_t end = replies.find_first_not_of("0123456789;", at + 3);
        if (end != std::string::npos && replies[end] == 'c') return true;
    }
    return false;
}

int modes(const char* path) {
    struct termios saved, raw;
    if (tcgetattr(STDIN_FILENO, &saved) != 0) return 1;
    raw = saved;
    cfmakeraw(&raw);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    const char queries[] = "\x1b[?1049$p\x1b[?25$p\x1b[?7$p\x1b[?2026$p\x1b[c";
    writeAll(STDOUT_FILENO, queries, sizeof queries - 1);
    std::string replies;
    double deadline = seconds() + 3;
    // Every terminal answers DA1 last.
    while (seconds() < deadline && !answeredDeviceAttributes(replies)) {
        struct pollfd input = {STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, 100) <= 0) continue;
        char bytes[256];
        ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
        if (n > 0) replies.append(bytes, std::size_t(n));
    }
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::FILE* file = std::fopen(path, "w");
    if (!file) return 1;
    for (int mode : {1049, 25, 7, 2026}) {
        std::string key = "\x1b[?" + std::to_string(mode) + ";";
        std::size_t at = replies.find(key);
        if (at == std::string::npos)
            std::fprintf(file, "%d none\n", mode);
        else
            std::fprintf(file, "%d %d\n", mode, std::atoi(replies.c_str() + at + key.size()));
    }
    std::fclose(file);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "modes") == 0) return modes(argv[2]);
    double rate = 0;
    const char* logPath = nullptr;
    int i = 1;
    for (; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        }
        if (std::strcmp(argv[i], "--rate") == 0 && i + 1 < argc)
            rate = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc)
            logPath = argv[++i];
        else
            return usage();
    }
    if (i >= argc) return usage();

    std::FILE* log = logPath ? std::fopen(logPath, "wb") : nullptr;
    if (logPath && !log) {
        std::perror(logPath);
        return 2;
    }
    struct winsize size = {};
    bool terminal = isatty(STDIN_FILENO);
    if (terminal) ioctl(STDIN_FILENO, TIOCGWINSZ, &size);
    int master = -1;
    child = startOnPty(argv + i, terminal ? &size : nullptr, master);
    if (child < 0) return 2;
    struct termios saved;
    if (terminal) {
        tcgetattr(STDIN_FILENO, &saved);
        struct termios raw = saved;
        cfmakeraw(&raw);
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = onResize;
    sigaction(SIGWINCH, &action, nullptr);
    action.sa_handler = onForward;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);

    std::string held;  // read from COMMAND, not yet carried
    std::size_t carried = 0;
    double allowance = 0, last = seconds();
    bool open = true, inputOpen = true;
    while (open || carried < held.size()) {
        if (resized) {
            resized = 0;
            copySize(STDIN_FILENO, master);
        }
        struct pollfd fds[3];
        int count = 0;
        int masterIndex = -1, inputIndex = -1, outputIndex = -1;
        if (open) {
            masterIndex = count;
            fds[count++] = {master, POLLIN, 0};
        }
        if (inputOpen && open) {
            inputIndex = count;
            fds[count++] = {STDIN_FILENO, POLLIN, 0};
        }
        bool pending = carried < held.size();
        bool mayCarry = pending && (rate <= 0 || allowance >= 1);
        if (mayCarry) {
            outputIndex = count;
            fds[count++] = {STDOUT_FILENO, POLLOUT, 0};
        }
        poll(fds, nfds_t(count), pending && !mayCarry ? 5 : 50);
        double now = seconds();
        if (rate > 0) {
            allowance += (now - last) * rate;
            // A link carries no more than a tenth of a second's worth in a burst.
            if (allowance > rate / 10 + 1) allowance = rate / 10 + 1;
        }
        last = now;
        if (masterIndex >= 0 && fds[masterIndex].revents) {
            char bytes[65536];
            ssize_t n = read(master, bytes, sizeof bytes);
            if (n > 0) {
                held.append(bytes, std::size_t(n));
                if (log) std::fwrite(bytes, 1, std::size_t(n), log);
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                open = false;  // COMMAND and everything it started have let go of the pty
            }
        }
        if (inputIndex >= 0 && fds[inputIndex].revents) {
            char bytes[4096];
            ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
            if (n > 0)
                writeAll(master, bytes, std::size_t(n));
            else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                inputOpen = false;
        }
        if (outputIndex >= 0 && (fds[outputIndex].revents & POLLOUT)) {
            std::size_t size = held.size() - carried;
            if (rate > 0 && double(size) > allowance) size = std::size_t(allowance);
            ssize_t n = write(STDOUT_FILENO, held.data() + carried, size);
            if (n > 0) {
                carried += std::size_t(n);
                allowance -= double(n);
            }
            if (carried > (1u << 20) && carried * 2 > held.size()) {
                held.erase(0, carried);
                carried = 0;
            }
        }
    }
    if (log) std::fclose(log);
    if (terminal) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
