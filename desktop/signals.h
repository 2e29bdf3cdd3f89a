// signals.h: the native program's signal handling, installed once by main.
//
// Ctrl+C is a keystroke the first time and ends the program at once the second
// time (exit 130). SIGTERM, and the other signals that end a program when its
// terminal closes or its session ends (SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2), end it at
// once with 128 and the signal's number. Either way the show's thread stops at its
// next service call, every wait for a file or an encoder gives up, and everything is
// closed in order: nothing unfinished is left at an output's name. A signal ignored
// when the program started stays ignored; SIGPIPE and SIGXFSZ are ignored (a write
// fails instead: EPIPE, EFBIG).
#pragma once

namespace desktop {

// Called by main before anything runs.
void installSignals();
// The Ctrl+C presses at the terminal so far (the window asks, to know whether the
// credits it keeps up after the farewell should go).
int terminalInterrupts();

}  // namespace desktop
