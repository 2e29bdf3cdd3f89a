// message.h: the program's one-line messages on standard error.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace capture {

// Text from outside (an option's value, a file name) as it may stand inside a
// one-line message: control characters written as escapes (a newline as \n), and a
// long text cut to its start with its length said.
std::string printable(const std::string& text);
// The same with a bound of its own: a text longer than `longest` characters is cut.
std::string printable(const std::string& text, std::size_t longest);

// Prints "nocturn: MESSAGE" as one line on standard error, after ending a progress
// line that is drawn there.
void reportError(const std::string& message);

// Runs the program's body and returns its exit code; a fault that escapes it (an
// exception, from any thread that hands its own on) is said in one line, as "out of
// memory" where memory could not be had (ulimit -v, a container's limit), and ends
// with exit code 1. The outputs' partial files go as the body's objects unwind.
int reportFaults(const std::function<int()>& body);

// Called by reportError before it writes: ends whatever line is being redrawn on
// standard error (null: nothing is).
void setStatusLineEnder(void (*ender)());

}  // namespace capture
