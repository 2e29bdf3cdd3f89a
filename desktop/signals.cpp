// signals.cpp: the native program's signal handling (signals.h).
#include "desktop/signals.h"

#include <csignal>

#include "capture/output_file.h"
#include "pc/emulator.h"

namespace {

volatile std::sig_atomic_t interrupts = 0;

extern "C" void onInterrupt(int) {
    interrupts = interrupts + 1;
    if (interrupts == 1)
        pc::pressKey();
    else
        pc::requestTerminate(128 + SIGINT);
}

extern "C" void onTerminate(int signal) {
    pc::requestTerminate(128 + signal);
}

// A signal ignored when the program started (nohup's SIGHUP, a script's background
// job's SIGINT and SIGQUIT) stays ignored, as its starter asked.
bool ignoredAtStart(int signal) {
    struct sigaction current = {};
    return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

void desktop::installSignals() {
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocking call returns at the signal, so the wait notices it.
    action.sa_handler = onInterrupt;
    if (!ignoredAtStart(SIGINT)) sigaction(SIGINT, &action, nullptr);
    action.sa_handler = onTerminate;
    for (int signal : capture::terminatingSignals)
        if (signal != SIGINT && !ignoredAtStart(signal)) sigaction(signal, &action, nullptr);
    action.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &action, nullptr);
    // A file past the size limit (ulimit -f) is a write that fails (EFBIG), said and
    // cleaned up as any other, not a silent death that leaves the partial file.
    sigaction(SIGXFSZ, &action, nullptr);
}

int desktop::terminalInterrupts() {
    return interrupts;
}
