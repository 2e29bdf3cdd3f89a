// main.cpp: the port's entry. Reads the port's own options (the show takes none),
// installs the signal handling (signals.h) and starts the window, the terminal or the
// headless machine (always headless for --record).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "capture/message.h"
#include "capture/output_file.h"
#include "desktop/backends.h"
#include "desktop/signals.h"
#include "host/options.h"
#include "pc/emulator.h"

namespace {

// Standard input, output and error are open (on /dev/null when they were closed),
// so no file the program opens takes their numbers.
void openStandardDescriptors() {
    for (int fd = 0; fd < 3; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

// Standard output was written completely; otherwise says so (exit 1), as GNU
// programs do.
int checkStandardOutput(int code) {
    errno = 0;
    bool flushed = std::fflush(stdout) == 0;
    int error = errno;
    if (flushed && !std::ferror(stdout)) return code;
    if (error == 0) error = pc::consoleMirrorError();
    capture::reportError(error != 0 ? std::string("write error: ") + std::strerror(error) : "write error");
    return code == 0 ? 1 : code;
}

}  // namespace

int main(int argc, char** argv) {
    openStandardDescriptors();
    host::Options options;
    try {
        options = host::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
        host::refuseSharedOutputs(options);
    } catch (const host::UsageError& error) {
        std::fprintf(stderr, "nocturn: %s\nTry 'nocturn --help' for the options.\n", error.what());
        return 2;
    }
    if (options.help) {
        std::fputs(host::usageText().c_str(), stdout);
        return checkStandardOutput(0);
    }
    if (options.version) {
        std::printf("nocturn %s\n", NOCTURN_VERSION);
        return checkStandardOutput(0);
    }
    desktop::installSignals();
    // A recording always plays on the virtual clock, without a window.
    bool headless = options.headless || !options.recordPath.empty();
    int code = capture::reportFaults([&] {
        return options.terminal ? desktop::runTerminal(options)
               : headless       ? desktop::runHeadless(options)
                                : desktop::runWindow(options);
    });
    // A termination asked for at any moment ends with its code, even after the show.
    if (int asked = pc::terminateRequested()) code = asked;
    return checkStandardOutput(code);
}
