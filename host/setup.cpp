// setup.cpp: the machine's setup for a command line, the same for every
// backend (the window, headless, the page). Headless runs with the same options repeat
// exactly; a window run without a keystroke presents the same frames as they do, but
// its moments come from the real clock, so with a keystroke or --pace free it may
// differ from them by a frame or more.
#include "capture/trace.h"
#include "host/options.h"

namespace host {

pc::Setup setupFor(const Options& options, bool realTime) {
    pc::Setup setup;
    setup.realTime = realTime;
    setup.paceFree = options.pace == Pace::free;
    setup.seed = options.seed;
    if (options.keyAtSeconds) setup.keyAt = pc::secondsToTicks(*options.keyAtSeconds);
    if (!options.tracePath.empty()) setup.recorder = capture::openTrace(options.tracePath);
    // The window has a mouse; the terminal is not asked for one.
    setup.pointingDevice = realTime && !options.terminal;
    // A recording holds the console text; the terminal keeps the progress line. In the
    // terminal backend the text screen itself is drawn, and its text printed afterwards.
    setup.mirrorConsole = options.recordPath.empty() && !options.terminal;
    return setup;
}

}  // namespace host
