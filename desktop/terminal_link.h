// terminal_link.h: the terminal as the show plays (terminal.cpp): the bytes of the
// picture on their way out, never blocking, the keys and replies coming in, and the
// pacing: after each picture the terminal is asked for its device attributes, and the
// next picture may go once it has answered.
#pragma once

#include <cstddef>
#include <string>

#include "desktop/terminal_painter.h"
#include "desktop/terminal_query.h"

namespace desktop::terminal {

// How long a picture's pacing reply is waited for before the next picture goes all
// the same (a terminal that stopped answering still shows the show, slowly).
inline constexpr int pacingPatienceMs = 10000;
// How long the start of what may be a reply or a key is held for the rest before it
// counts as keys.
inline constexpr int heldReplyMs = 400;

class Link {
public:
    // `paced`: the terminal answered before the show, and is asked after each picture.
    Link(ReplyReader& reader, TerminalReplies& replies, bool paced)
        : reader_(reader), replies_(replies), paced_(paced) {}

    // Waits up to `milliseconds` for the terminal, writing what it takes and reading
    // what it says. Returns whether a key came.
    bool pump(int milliseconds);
    bool writing() const { return sent_ < out_.size(); }
    bool failed() const { return failed_; }
    // Whether the next picture may be sent: nothing is on its way out, and the terminal
    // has answered for the last one (or has been waited for long enough).
    bool ready() const;
    // The bytes a picture may have on the link (0: any number, for a terminal not paced,
    // whose speed is never known).
    std::size_t budget() const { return paced_ ? speed_.budget() : 0; }
    bool roomy() const { return speed_.roomy(); }
    // Whether the terminal has shown everything sent (as far as it says).
    bool settled() const { return !writing() && (!paced_ || awaiting_ == 0); }
    // Sends a picture's bytes (taken from `bytes`), followed by the pacing question.
    void send(std::string& bytes);

private:
    bool readInput();
    void writeSome();

    ReplyReader& reader_;
    TerminalReplies& replies_;
    bool paced_;
    std::string out_;
    std::size_t sent_ = 0;
    int awaiting_ = 0;
    long long askedAt_ = 0;
    long long heldSince_ = 0;
    bool failed_ = false;
    std::size_t sentBytes_ = 0;
    LinkSpeed speed_;
};

}  // namespace desktop::terminal
