// terminal_link.cpp: the terminal as the show plays (terminal_link.h).
#include "desktop/terminal_link.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "desktop/terminal_modes.h"
#include "pc/emulator.h"

namespace desktop::terminal {

bool Link::pump(int milliseconds) {
    if (continued) {
        continued = 0;
        awaiting_ = 0;
        replyAwaited = 0;
    }
    struct pollfd fds[2];
    int count = 0;
    int inputIndex = -1, outputIndex = -1;
    if (inputFd >= 0) {
        inputIndex = count;
        fds[count++] = {inputFd, POLLIN, 0};
    }
    if (writing()) {
        outputIndex = count;
        fds[count++] = {writeFd, POLLOUT, 0};
    }
    bool key = false;
    if (::poll(fds, nfds_t(count), milliseconds) > 0) {
        if (inputIndex >= 0 && (fds[inputIndex].revents & (POLLIN | POLLHUP | POLLERR))) key = readInput();
        if (outputIndex >= 0 && (fds[outputIndex].revents & (POLLOUT | POLLHUP | POLLERR))) writeSome();
    }
    // What is held may be keys (Escape, Alt+[) when nothing more comes; the start of
    // a reply is kept for its end, however slowly it comes.
    if (reader_.holding() && !reader_.holdingReply() && nowMs() - heldSince_ > heldReplyMs && reader_.expire().key)
        key = true;
    return key;
}

bool Link::ready() const {
    if (writing() || failed_) return false;
    return !paced_ || awaiting_ == 0 || nowMs() - askedAt_ > pacingPatienceMs;
}

void Link::send(std::string& bytes) {
    if (bytes.empty()) return;
    out_.swap(bytes);
    sent_ = 0;
    sentBytes_ = out_.size();
    if (paced_) {
        out_ += pacingQuery;
        ++awaiting_;
        replyAwaited = 1;
        askedAt_ = nowMs();
    }
    cutShort = 1;
    writeSome();
}

bool Link::readInput() {
    char bytes[512];
    ssize_t n = ::read(inputFd, bytes, sizeof bytes);
    if (n <= 0) return false;
    bool wasHolding = reader_.holding();
    ReplyReader::Taken taken = reader_.take(std::string_view(bytes, std::size_t(n)), replies_);
    if (!wasHolding && reader_.holding()) heldSince_ = nowMs();
    if (awaiting_ > 0 && taken.deviceAttributes > 0 && awaiting_ - taken.deviceAttributes <= 0) {
        // The link's speed, from the time this answer took.
        long long took = std::max(1LL, nowMs() - askedAt_);
        speed_.measure(sentBytes_, took);
    }
    awaiting_ = std::max(0, awaiting_ - taken.deviceAttributes);
    if (awaiting_ == 0) replyAwaited = 0;
    return taken.key;
}

void Link::writeSome() {
    while (writing()) {
        ssize_t n = ::write(writeFd, out_.data() + sent_, std::min<std::size_t>(out_.size() - sent_, 1 << 16));
        if (n > 0) {
            sent_ += std::size_t(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        // The terminal is gone: the show ends as if interrupted.
        failed_ = true;
        out_.clear();
        sent_ = 0;
        pc::requestTerminate(1);
        return;
    }
    cutShort = 0;
}

}  // namespace desktop::terminal
