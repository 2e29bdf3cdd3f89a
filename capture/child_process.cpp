// child_process.cpp: the captures' child processes (child_process.h).
#include "capture/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pc/emulator.h"

extern char** environ;

namespace capture {

// How long an encoder may take nothing, neither frames nor room in its file, before
// it counts as stuck. NOCTURN_STALL_SECONDS sets a shorter bound, for the tests.
double stallBound() {
    const char* setting = std::getenv("NOCTURN_STALL_SECONDS");
    double seconds = setting ? std::atof(setting) : 0;
    return seconds > 0 ? seconds : 30;
}

// The first executable of that name in a directory of PATH, or "".
std::string findProgram(const std::string& name) {
    const char* variable = std::getenv("PATH");
    std::string path = variable ? variable : "/usr/bin:/bin";
    for (std::size_t start = 0;;) {
        std::size_t end = path.find(':', start);
        std::string directory = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string candidate = (directory.empty() ? std::string(".") : directory) + "/" + name;
        struct stat status;
        if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos) return "";
        start = end + 1;
    }
}

// Starts a program with its standard descriptors replaced (-1: /dev/null) and, when
// `third` is one, that descriptor as its 3, in a process group of its own, with the
// default signal dispositions. Returns its pid or -1 with errno set.
pid_t spawnProgram(const std::string& program, const std::vector<std::string>& arguments, int input, int output,
                   int errors, int third) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int targets[3] = {input, output, errors};
    for (int fd = 0; fd < 3; ++fd) {
        if (targets[fd] >= 0)
            posix_spawn_file_actions_adddup2(&actions, targets[fd], fd);
        else
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    if (third >= 0) posix_spawn_file_actions_adddup2(&actions, third, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, mask;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigemptyset(&mask);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &mask);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int result = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        errno = result;
        return -1;
    }
    return pid;
}

// Waits for the child; returns its wait status.
int waitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// How a child ended, in words; "" for exit status 0.
std::string howItEnded(const std::string& name, int status) {
    if (WIFSIGNALED(status))
        return name + " was killed by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        return name + " failed with exit status " + std::to_string(WEXITSTATUS(status));
    return "";
}

bool stalledSince(Clock::time_point since) {
    return Clock::now() - since > std::chrono::duration<double>(stallBound());
}

// Kills the child and reaps it.
void killNow(pid_t pid) {
    kill(pid, SIGKILL);
    waitFor(pid);
}

// Waits for the child in slices that notice a termination request; it counts as
// stalled when the file it writes (`watched`, "" for none) has not grown for the
// stall bound. When the wait gives up the child is killed and reaped.
Waited waitWatching(pid_t pid, int& status, const std::string& watched) {
    auto moved = Clock::now();
    off_t size = -1;
    for (;;) {
        pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) return Waited::exited;
        if (ended < 0 && errno != EINTR) {
            status = 0;
            return Waited::exited;
        }
        Waited gaveUp = pc::terminateRequested() ? Waited::stopped : Waited::exited;
        struct stat file;
        if (!watched.empty() && stat(watched.c_str(), &file) == 0 && file.st_size != size) {
            size = file.st_size;
            moved = Clock::now();
        }
        if (gaveUp == Waited::exited && stalledSince(moved)) gaveUp = Waited::stalled;
        if (gaveUp != Waited::exited) {
            killNow(pid);
            return gaveUp;
        }
        poll(nullptr, 0, 20);
    }
}

// Runs a program to its end and returns what it wrote to standard output; nothing
// when it could not be started or failed. `how` tells whether the wait gave up.
std::optional<std::string> outputOf(const std::string& program, const std::vector<std::string>& arguments,
                                    int input, Waited& how) {
    how = Waited::exited;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return std::nullopt;
    pid_t pid = spawnProgram(program, arguments, input, fds[1], -1);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    auto moved = Clock::now();
    for (;;) {
        ssize_t count = read(fds[0], buffer, sizeof buffer);
        if (count > 0) {
            text.append(buffer, std::size_t(count));
            moved = Clock::now();
            continue;
        }
        if (count == 0 || (errno != EAGAIN && errno != EINTR)) break;
        if (pc::terminateRequested() || stalledSince(moved)) {
            how = pc::terminateRequested() ? Waited::stopped : Waited::stalled;
            killNow(pid);
            close(fds[0]);
            return std::nullopt;
        }
        pollfd wait = {fds[0], POLLIN, 0};
        poll(&wait, 1, 100);
    }
    close(fds[0]);
    int status = 0;
    how = waitWatching(pid, status, "");
    if (how != Waited::exited || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

}  // namespace capture
