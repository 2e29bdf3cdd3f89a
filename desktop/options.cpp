// options.cpp: the port's command line.
#include "desktop/options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace pc {
namespace {

// Turns the command line into one Options value, or throws UsageError at the first thing it cannot
// accept. parseOptions walks the arguments once, left to right, and passes numeric text to two
// strict parsers that refuse whatever they do not wholly understand. Rules that involve several
// options wait until the walk is over, so the order of options does not matter to them. The usage
// text is a separate fixed string: a changed option, range or default has to be changed there by
// hand as well.
long parseInteger(const std::string& option, const std::string& text, long low, long high) {
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text.c_str(), &end, 10);
    // strtol alone is too lenient: it skips leading blanks, takes a plus sign, and reads empty
    // text as 0 with end already on the terminator. Overflow shows only in errno, hence the reset
    // before the call. For --seed, "70000" converts cleanly and fails on the range; "12x" fails
    // because end stops at the x.
    if (text.empty() || *end != '\0' || errno != 0 || text.find_first_of(" \t+") != std::string::npos ||
        value < low || value > high)
        throw UsageError(option + " takes a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not '" + text + "'");
    return value;
}

double parseSeconds(const std::string& option, const std::string& text) {
    char* end = nullptr;
    errno = 0;
    double value = std::strtod(text.c_str(), &end);
    // The character list narrows what strtod accepts: "1e3", "0x10", "inf" and " 5" would all
    // convert, but each holds a character other than a digit or a point. A lone "." passes the
    // list and fails because nothing was converted, leaving end on the point. The upper bound,
    // 86400, is one day.
    if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(value) || value < 0 || value > 86400 ||
        text.find_first_not_of("0123456789.") != std::string::npos)
        throw UsageError(option + " takes a number of seconds (such as 12 or 2.5), not '" + text + "'");
    return value;
}

}  // namespace

Options parseOptions(const std::vector<std::string>& arguments) {
    Options options;
    // Needed because scale already starts at 3, so the number cannot tell "--scale 3" from no
    // --scale at all.
    bool scaleGiven = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> inlineValue;
        if (name.rfind("--", 0) == 0) {
            // The first equals sign splits, so later ones stay in the value: "--trace=a=b" gives
            // the name "--trace" and the value "a=b". Short options are not split, so "-h=1" is an
            // unknown option.
            size_t equals = name.find('=');
            if (equals != std::string::npos) {
                inlineValue = name.substr(equals + 1);
                name = name.substr(0, equals);
            }
        }
        // Without an inline value this advances the loop's own i, so the walk skips the argument
        // consumed. Call it once per option, and keep the result if it is needed twice. The next
        // argument is taken whatever it looks like, even with leading dashes.
        auto value = [&]() -> std::string {
            if (inlineValue) return *inlineValue;
            if (i + 1 >= arguments.size()) throw UsageError(name + " needs a value");
            return arguments[++i];
        };
        auto flag = [&]() {
            if (inlineValue) throw UsageError(name + " takes no value");
        };
        if (name == "--headless") {
            flag();
            options.headless = true;
        } else if (name == "--terminal") {
            flag();
            options.terminal = true;
        } else if (name == "--terminal-mode") {
            std::string mode = value();
            if (mode == "symbols")
                options.terminalMode = TerminalMode::symbols;
            else if (mode == "sixels")
                options.terminalMode = TerminalMode::sixels;
            else if (mode == "kitty")
                options.terminalMode = TerminalMode::kitty;
            else
                throw UsageError("--terminal-mode takes 'symbols', 'sixels' or 'kitty', not '" + mode + "'");
        } else if (name == "--terminal-colours") {
            std::string colours = value();
            if (colours == "256")
                options.terminalColours = TerminalColours::indexed256;
            else if (colours == "truecolour")
                options.terminalColours = TerminalColours::trueColour;
            else
                throw UsageError("--terminal-colours takes '256' or 'truecolour', not '" + colours + "'");
        } else if (name == "--seed") {
            // The range is checked while the number is still a long, so the narrowing cast cannot
            // wrap. As seed is optional, "--seed 0" stays distinct from no seed.
            options.seed = std::uint16_t(parseInteger(name, value(), 0, 65535));
        } else if (name == "--key-at") {
            options.keyAtSeconds = parseSeconds(name, value());
        } else if (name == "--trace") {
            options.tracePath = value();
            // "--trace=" supplies an empty value rather than a missing one, so value() lets it
            // through.
            if (options.tracePath.empty()) throw UsageError("--trace needs a file name");
        } else if (name == "--pace") {
            std::string pace = value();
            if (pace == "refresh")
                options.pace = Pace::refresh;
            else if (pace == "free")
                options.pace = Pace::free;
            else
                throw UsageError("--pace takes 'refresh' or 'free', not '" + pace + "'");
        } else if (name == "--fullscreen") {
            flag();
            options.fullscreen = true;
        } else if (name == "--scale") {
            options.scale = int(parseInteger(name, value(), 1, 16));
            scaleGiven = true;
        } else if (name == "--record") {
            options.recordPath = value();
            if (options.recordPath.empty()) throw UsageError("--record needs a file name");
            if (videoFormatFor(options.recordPath).empty())
                throw UsageError("--record writes .mkv (lossless) or .mp4 (H.264) files, not '" + options.recordPath +
                                 "'");
        } else if (name == "--fps") {
            // Only 60 passes, so a nonzero recordFps afterwards means that --fps was given.
            options.recordFps = int(parseInteger(name, value(), 60, 60));
        } else if (name == "--screenshot") {
            std::string moment = value();
            // Split at the first colon, so the file name may hold more: "2.5:a:b.png" is 2.5
            // seconds and "a:b.png". "5:" is refused here for its empty name; ":a.png" gets as far
            // as parseSeconds, which refuses the empty time.
            size_t colon = moment.find(':');
            if (colon == std::string::npos || colon + 1 >= moment.size())
                throw UsageError("--screenshot takes SECONDS:FILE.png, not '" + moment + "'");
            std::string path = moment.substr(colon + 1);
            if (!hasExtension(path, "png")) throw UsageError("--screenshot writes PNG files, named FILE.png, not '" + path + "'");
            // Repeats add up here, in command-line order; for the other options that take a value,
            // the last one given wins.
            options.screenshots.push_back({parseSeconds(name, moment.substr(0, colon)), path});
        } else if (name == "--help" || name == "-h") {
            flag();
            // Parsing goes on after this, so a mistake later in the line still throws.
            options.help = true;
        } else if (name == "--version") {
            flag();
            options.version = true;
        } else {
            // Plain words without dashes end up here too. The untouched argument is quoted,
            // including any "=value" cut from name.
            throw UsageError("unknown option '" + arguments[i] + "'");
        }
    }
    if (options.recordFps && options.recordPath.empty()) throw UsageError("--fps applies to --record only");
    // Only the first conflict in this order is named: "--terminal --scale 2 --headless" reports
    // --headless.
    if (options.terminal) {
        // The terminal is a backend of its own, on the real-time clock.
        const char* other = options.headless            ? "--headless"
                            : !options.recordPath.empty() ? "--record"
                            : options.fullscreen          ? "--fullscreen"
                            : scaleGiven                  ? "--scale"
                                                          : nullptr;
        // The branches below run only without --terminal. The parser never stores automatic, so
        // any other mode or colour setting there was given explicitly.
        if (other) throw UsageError(std::string("--terminal cannot be combined with ") + other);
    } else if (options.terminalMode != TerminalMode::automatic) {
        throw UsageError("--terminal-mode applies to --terminal only");
    } else if (options.terminalColours != TerminalColours::automatic) {
        throw UsageError("--terminal-colours applies to --terminal only");
    }
    return options;
}

std::string usageText() {
    return "Usage: nocturn [OPTION]...\n"
           "Plays the Nocturn 64K intro by Quibex: in a window, in a terminal, or headless on a\n"
           "virtual clock.\n"
           "Any key ends the show (F11 or Alt+Enter toggle fullscreen).\n"
           "\n"
           "  --headless           no window: a virtual clock, console text on standard output\n"
           "  --terminal           play in this terminal: the text screen as text, the graphics\n"
           "                       in character cells (or sixels, or kitty graphics)\n"
           "  --terminal-mode symbols|sixels|kitty  with --terminal: how the graphics are drawn\n"
           "  --terminal-colours 256|truecolour     with --terminal: the colours used\n"
           "  --seed N             seed the random generator with N (0..65535) instead of the clock\n"
           "  --key-at SECONDS     a keystroke is waiting from that moment of the clock on\n"
           "  --trace FILE         write one line per presented frame (count, time, hashes)\n"
           "  --pace refresh|free  hold frames to one per display refresh (default) or not\n"
           "  --record FILE        play the show headless into a video, one frame per refresh:\n"
           "                       FILE.mkv lossless (FFV1) or FILE.mp4 (H.264); needs ffmpeg\n"
           "  --fps 60             with --record: resample the video to 60 frames per second\n"
           "  --screenshot S:FILE.png  save the picture on screen at S seconds (repeatable)\n"
           "  --fullscreen         start in fullscreen\n"
           "  --scale N            window size: N times 320x240 (default 3)\n"
           "  --help               show this help and exit\n"
           "  --version            show the version and exit\n";
}

}  // namespace pc
