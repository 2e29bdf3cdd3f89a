// options.h: the port's command line. (The show itself takes no arguments.)
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "capture/formats.h"
#include "pc/emulator.h"

namespace host {

enum class Pace { refresh, free };
// --terminal-mode and --terminal-colours: what the terminal is drawn with; automatic
// unless given (detected from the environment).
enum class TerminalMode { automatic, symbols, sixels, kitty };
enum class TerminalColours { automatic, indexed256, trueColour };
// --terminal-symbols: the block symbols the graphics are drawn with in character cells.
enum class TerminalSymbols { automatic, halves, quadrants, sextants };

struct Options {
    bool headless = false;
    bool terminal = false;
    TerminalMode terminalMode = TerminalMode::automatic;
    TerminalColours terminalColours = TerminalColours::automatic;
    TerminalSymbols terminalSymbols = TerminalSymbols::automatic;
    // --terminal-strict: a --terminal-mode the terminal says it lacks refuses to start
    // (exit 2) instead of drawing the best mode it has.
    bool terminalStrict = false;
    std::optional<std::uint16_t> seed;
    std::optional<double> keyAtSeconds;
    std::string tracePath;
    Pace pace = Pace::refresh;
    bool fullscreen = false;
    int scale = 3;
    std::string recordPath;
    int recordFps = 0;  // 0: the refresh rate itself
    std::vector<capture::Screenshot> screenshots;
    capture::ShotForm screenshotForm = capture::ShotForm::exact;  // of every --screenshot
    std::string screenshotDir;                  // the window's F4 screenshots ("": the current folder)
    bool help = false;
    bool version = false;
};

// A bad command line; what() is the one line to print.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One option as --help lists it.
struct OptionEntry {
    const char* name;      // without the dashes
    const char* argument;  // the value's name in the help; null for an option without one
    const char* help;      // a '\n' continues it on the next line
    bool repeatable;       // may be given more than once (each time another file)
};

// Every option, in the order of --help.
const std::vector<OptionEntry>& optionEntries();

// GNU style: "--name value" or "--name=value", unambiguous abbreviations of the
// names, "--" ends the options (nothing may follow: the program takes no operands).
// A single-valued option given twice, a value that starts with "--" given as the
// next argument (write --trace=--name for such a file), and options that cannot
// apply together are usage errors.
Options parseOptions(const std::vector<std::string>& arguments);

// Two outputs (--trace, --record, the screenshots) that name one file, as the file
// system sees it (through a symlink, "./" or a hard link), are a usage error: they
// would write into each other.
void refuseSharedOutputs(const Options& options);

// The --help text, from optionEntries().
std::string usageText();

// The machine's setup for a command line (host/setup.cpp), the same for the window,
// headless and the page. Opens the trace, so it throws std::runtime_error when the
// trace cannot be created.
pc::Setup setupFor(const Options& options, bool realTime);

}  // namespace host
