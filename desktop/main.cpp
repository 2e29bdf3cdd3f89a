// main.cpp: the port's entry. Reads the port's own options (the show takes none),
// installs the signal handling and starts the window, the terminal or the headless
// machine (always headless for --record).
//
// Ctrl+C is a keystroke the first time and ends the program at once the second
// time (exit 130); SIGTERM ends it at once (exit 143). Either way the show's thread
// stops at its next service call and everything is closed in order.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "desktop/backends.h"
#include "platform/emulated/emulator.h"
#include "desktop/options.h"

namespace {

volatile std::sig_atomic_t interrupts = 0;

extern "C" void onInterrupt(int) {
    interrupts = interrupts + 1;
    if (interrupts == 1)
        pc::pressKey();
    else
        pc::requestTerminate(130);
}

extern "C" void onTerminate(int) {
    pc::requestTerminate(143);
}

void installSignals() {
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = onInterrupt;
    sigaction(SIGINT, &action, nullptr);
    action.sa_handler = onTerminate;
    sigaction(SIGTERM, &action, nullptr);
    action.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    pc::Options options;
    try {
        options = pc::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const pc::UsageError& error) {
        std::fprintf(stderr, "nocturn: %s\nTry 'nocturn --help' for the options.\n", error.what());
        return 2;
    }
    if (options.help) {
        std::fputs(pc::usageText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("nocturn %s\n", NOCTURN_VERSION);
        return 0;
    }
    installSignals();
    // A recording always plays on the virtual clock, without a window.
    bool headless = options.headless || !options.recordPath.empty();
    if (options.terminal) return pc::runTerminal(options);
    return headless ? pc::runHeadless(options) : pc::runWindow(options);
}
