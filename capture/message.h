// message.h: the program's one-line messages on standard error.
#pragma once

#include <string>

namespace capture {

// Text from outside (an option's value, a file name) as it may stand inside a
// one-line message: control characters written as escapes (a newline as \n), and a
// long text cut to its start with its length said.
std::string printable(const std::string& text);

// Prints "nocturn: MESSAGE" as one line on standard error, after ending a progress
// line that is drawn there.
void reportError(const std::string& message);

// Called by reportError before it writes: ends whatever line is being redrawn on
// standard error (null: nothing is).
void setStatusLineEnder(void (*ender)());

}  // namespace capture
