// options.h: the port's command line. (The show itself takes no arguments.)
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "capture/formats.h"
#include "platform/emulated/emulator.h"

namespace pc {

enum class Pace { refresh, free };
// --terminal-mode and --terminal-colours: what the terminal is drawn with; automatic
// unless given (detected from the environment).
enum class TerminalMode { automatic, symbols, sixels, kitty };
enum class TerminalColours { automatic, indexed256, trueColour };

struct Options {
    bool headless = false;
    bool terminal = false;
    TerminalMode terminalMode = TerminalMode::automatic;
    TerminalColours terminalColours = TerminalColours::automatic;
    std::optional<std::uint16_t> seed;
    std::optional<double> keyAtSeconds;
    std::string tracePath;
    Pace pace = Pace::refresh;
    bool fullscreen = false;
    int scale = 3;
    std::string recordPath;
    int recordFps = 0;  // 0: the refresh rate itself
    std::vector<Screenshot> screenshots;
    bool help = false;
    bool version = false;
};

// A bad command line; what() is the one line to print.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

Options parseOptions(const std::vector<std::string>& arguments);

std::string usageText();

// The machine's setup for a command line (desktop/setup.cpp), the same for the window,
// headless and the page. Opens the trace, so it throws std::runtime_error when the
// trace cannot be created.
Setup setupFor(const Options& options, bool realTime);

}  // namespace pc
