// message.cpp: the program's one-line messages on standard error.
#include "capture/message.h"

#include <cstdio>
#include <exception>
#include <new>

namespace capture {
namespace {

// Longer texts are cut to their first `kept` characters.
constexpr std::size_t longest = 80;
// The cut is shorter than the limit, which leaves room for the size note: a text of 80 bytes is
// shown whole, one of 81 becomes its first 48 bytes and "... (81 characters)".
constexpr std::size_t kept = 48;

void (*statusLineEnder)() = nullptr;

}  // namespace

std::string printable(const std::string& text) {
    return printable(text, longest);
}

std::string printable(const std::string& text, std::size_t bound) {
    std::string shown;
    // Cut a little before the bound, leaving room for the length said after it.
    std::size_t end = text.size() > bound ? (bound == longest ? kept : bound * 3 / 4) : text.size();
    for (std::size_t i = 0; i < end; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n')
            shown += "\\n";
        else if (c == '\t')
            shown += "\\t";
        else if (c == '\r')
            shown += "\\r";
        else if (c < 0x20 || c == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            shown += escape;
        } else
            shown += char(c);
    }
    if (end < text.size()) shown += "... (" + std::to_string(text.size()) + " characters)";
    return shown;
}

void setStatusLineEnder(void (*ender)()) {
    statusLineEnder = ender;
}

void reportError(const std::string& message) {
    if (statusLineEnder) statusLineEnder();
    std::fprintf(stderr, "nocturn: %s\n", message.c_str());
    std::fflush(stderr);
}

int reportFaults(const std::function<int()>& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        // Caught ahead of std::exception, its base class, whose handler would print what()
        // instead.
        reportError("out of memory");
    } catch (const std::exception& error) {
        reportError(error.what());
    }
    // Reached only after a caught exception.
    return 1;
}

}  // namespace capture
