// child_process.h: the child processes of the captures (ffmpeg, ffprobe): found on
// PATH, started without a shell in a process group of their own, waited for in
// slices that notice a termination request and a child that has stalled, and the
// last few KB of their error output kept. Used by video.cpp.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace capture {

// The first executable of that name in a directory of PATH, or "".
std::string findProgram(const std::string& name);
// Starts a program with its standard descriptors replaced (-1: /dev/null) and, when
// `third` is one, that descriptor as its 3, in a process group of its own, with the
// default signal dispositions. Returns its pid or -1 with errno set.
pid_t spawnProgram(const std::string& program, const std::vector<std::string>& arguments, int input, int output,
                   int errors, int third = -1);
// Waits for the child; returns its wait status.
int waitFor(pid_t pid);
// How a child ended, in words; "" for exit status 0.
std::string howItEnded(const std::string& name, int status);

// How long an encoder may take nothing, neither frames nor room in its file, before
// it counts as stuck, in seconds: 30; NOCTURN_STALL_SECONDS sets a shorter bound, for
// the tests.
double stallBound();
using Clock = std::chrono::steady_clock;
// Whether nothing has moved since `since` for the stall bound.
bool stalledSince(Clock::time_point since);

// How a wait for a child ended.
enum class Waited { exited, stopped, stalled };
// Kills the child and reaps it.
void killNow(pid_t pid);
// Waits for the child in slices that notice a termination request; it counts as
// stalled when the file it writes (`watched`, "" for none) has not grown for the
// stall bound. When the wait gives up the child is killed and reaped.
Waited waitWatching(pid_t pid, int& status, const std::string& watched);
// Runs a program to its end and returns what it wrote to standard output; nothing
// when it could not be started or failed. `how` tells whether the wait gave up.
std::optional<std::string> outputOf(const std::string& program, const std::vector<std::string>& arguments,
                                    int input, Waited& how);

// The end of a child's error output: a pipe read on a thread of its own into its last
// few KB, so that however much the child writes, the memory it costs stays bounded.
class MessageTail {
public:
    static constexpr std::size_t kept = 4096;
    MessageTail() = default;
    MessageTail(const MessageTail&) = delete;
    MessageTail& operator=(const MessageTail&) = delete;
    ~MessageTail() { stop(); }

    // A new pipe and its reader, the last one's text forgotten; returns the end for the
    // child (to be closed by the caller once the child has it), or -1 when none can be had.
    int start() {
        stop();
        tail_.clear();
        cut_ = false;
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return -1;
        reader_ = fds[0];
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            close(fds[0]);
            close(fds[1]);
            reader_ = -1;
            return -1;
        }
        return fds[1];
    }
    // Once the child has ended: reads what is left and stops the reader.
    void stop() {
        if (!thread_.joinable()) return;
        stopping_ = true;
        thread_.join();
        stopping_ = false;
        close(reader_);
        reader_ = -1;
    }
    // The last line, "..." before it when its start was let go.
    std::string lastLine() {
        stop();
        std::string text = tail_;
        std::replace(text.begin(), text.end(), '\r', '\n');
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        std::size_t start = text.rfind('\n');
        if (start != std::string::npos) return text.substr(start + 1);
        return cut_ && !text.empty() ? "..." + text : text;
    }

private:
    void run() {
        char buffer[16384];
        for (;;) {
            pollfd wait = {reader_, POLLIN, 0};
            int ready = poll(&wait, 1, 50);
            if (ready == 0) {
                // Nothing more is coming once the child has ended (a grandchild that
                // kept the pipe is not waited for).
                if (stopping_) return;
                continue;
            }
            if (ready < 0 && errno == EINTR) continue;
            ssize_t count = ready > 0 ? read(reader_, buffer, sizeof buffer) : -1;
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) return;
            std::lock_guard<std::mutex> hold(lock_);
            tail_.append(buffer, std::size_t(count));
            if (tail_.size() > 2 * kept) {
                tail_.erase(0, tail_.size() - kept);
                cut_ = true;
            }
        }
    }

    int reader_ = -1;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::mutex lock_;
    std::string tail_;
    bool cut_ = false;  // the text's start was let go
};

}  // namespace capture
