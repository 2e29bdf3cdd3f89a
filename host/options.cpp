// options.cpp: the port's command line, read by getopt_long.
#include "host/options.h"

#include <getopt.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>

#include "capture/message.h"
#include "capture/output_file.h"
#include "player/controls.h"

namespace host {
namespace {

// Turns the words of the command line into Options, or throws UsageError at the first thing it
// refuses. One table drives the parsing, the messages and the help: getopt_long gets a code made
// from an entry's index, and that code leads back to the entry. Each option is applied as it is
// met, while rules about combinations wait until the last one is read, so the order of options
// does not matter to them. The check for shared output files is a separate step on the finished
// Options, which parsing does not call. An option added to the table also needs a branch in apply,
// which ignores a name it does not know.
const std::vector<OptionEntry> entries = {
    {"headless", nullptr, "no window: a virtual clock, console text on standard output", false},
    {"terminal", nullptr, "play in this terminal: the text screen as text, the graphics in\ncharacter cells, sixels or kitty graphics", false},
    {"terminal-mode", "M", "with --terminal: draw the graphics as M: symbols, sixels or kitty", false},
    {"terminal-colours", "C", "with --terminal: C colours: 256 or truecolour (24-bit)", false},
    {"terminal-strict", nullptr, "with --terminal-mode: refuse (exit 2) where the terminal lacks that\nmode, instead of drawing the best mode it has", false},
    {"terminal-symbols", "S",
     "with --terminal: draw symbols with S: halves (half blocks), quadrants\n(and half blocks) or sextants (and both)",
     false},
    {"seed", "N", "seed the random generator with N (0..65535) instead of the clock", false},
    {"key-at", "SECONDS", "a keystroke is waiting from that moment of the clock on", false},
    {"trace", "FILE", "write one line per presented frame (count, time, hashes)", false},
    {"pace", "refresh|free", "hold frames to one per display refresh (default) or not", false},
    {"record", "FILE",
     "play the show headless into a video, one frame per refresh:\nFILE.mkv lossless (FFV1) or FILE.mp4 (H.264); "
     "needs ffmpeg",
     false},
    {"fps", "60", "with --record: resample the video to 60 frames per second", false},
    {"screenshot", "S:FILE.png", "save the picture on screen at S seconds (repeatable), exact:\n320x200 indexed (the text screen at its own size)", true},
    {"screenshot-form", "exact|4:3", "with --screenshot: exact (default), or 4:3 as seen: 1600x1200,\neach pixel 5 wide and 6 high, as F4 in the window", false},
    {"screenshot-dir", "DIR", "the folder of the window's screenshots (F4); default the\ncurrent folder", false},
    {"fullscreen", nullptr, "start in fullscreen", false},
    {"scale", "N", "window size: N times 320x240 (default 3)", false},
    {"help", nullptr, "show this help and exit", false},
    {"version", nullptr, "show the version and exit", false},
};

// getopt_long's code for the option at index i of the table.
constexpr int firstCode = 256;

// Text typed by the user goes into the messages through here, so that it is made printable and its
// ends can be seen, even when it is empty.
std::string quoted(const std::string& text) {
    std::string shown(1, '\'');
    shown += capture::printable(text);
    shown += '\'';
    return shown;
}

// The bounds are inclusive, and the value is returned as a long that the caller can narrow without
// loss when the bounds fit its type.
long parseInteger(const std::string& option, const std::string& text, long low, long high) {
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text.c_str(), &end, 10);
    // An empty text needs its own test, since strtol would stop at its terminator and give 0, a
    // valid seed. A rest such as the x of 12x shows in end, and a number too large for long in
    // errno. strtol itself would take leading blanks and a plus sign, hence the search for them.
    if (text.empty() || *end != '\0' || errno != 0 || text.find_first_of(" \t+") != std::string::npos ||
        value < low || value > high)
        throw UsageError(option + " takes a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not " + quoted(text));
    return value;
}

// Accepts plain decimals from 0 to 86400 inclusive. The set of allowed characters shuts out other
// forms strtod understands: 1e3, 0x10, inf, a sign or leading blanks. A lone dot passes that set
// but converts nothing, so end still points at it and it is refused.
double parseSeconds(const std::string& option, const std::string& text) {
    char* end = nullptr;
    errno = 0;
    double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(value) || value < 0 || value > 86400 ||
        text.find_first_not_of("0123456789.") != std::string::npos)
        throw UsageError(option + " takes a number of seconds (such as 12 or 2.5), not " + quoted(text));
    return value;
}

// The name must be in the table: the result of the search is dereferenced without a test for the
// end. The one caller asks for help.
const OptionEntry& entryFor(const std::string& name) {
    return *std::find_if(entries.begin(), entries.end(), [&](const OptionEntry& entry) { return entry.name == name; });
}

// What a missing value is called in the message.
std::string missingValue(const OptionEntry& entry) {
    // The entry must be one that takes a value, as a std::string cannot be made from a null
    // argument.
    std::string argument = entry.argument;
    if (argument.find("FILE") != std::string::npos) return "--" + std::string(entry.name) + " needs a file name";
    return "--" + std::string(entry.name) + " needs a value";
}

// An option name that getopt_long matched to none or to several.
[[noreturn]] void unknownOption(const std::string& argument) {
    std::size_t equals = argument.find('=');
    // Cuts the name out from between the dashes and any equals sign: --sc=3 has it at 4, so 2
    // characters from position 2 give sc. An argument of two characters or fewer gives an empty
    // name, which is kept from matching, as it would be a prefix of every entry.
    std::string name = argument.size() > 2 ? argument.substr(2, equals == std::string::npos ? equals : equals - 2) : "";
    std::string matches;
    for (const OptionEntry& entry : entries)
        if (!name.empty() && std::string(entry.name).rfind(name, 0) == 0)
            matches += std::string(matches.empty() ? "" : ", ") + "--" + entry.name;
    // A comma is there only when at least two names were joined. So --sc is reported as ambiguous,
    // with --scale and the --screenshot options listed, while a name that begins no entry falls
    // through to the unknown option.
    if (matches.find(',') != std::string::npos)
        throw UsageError("option " + quoted(argument) + " is ambiguous: " + matches);
    throw UsageError("unknown option " + quoted(argument));
}

// Takes the full name from the table, even where the user abbreviated it, so the comparisons here
// are exact. The value is empty for an option without one, and also for one written as --trace=
// with nothing after it, which is why the file and folder options test for that.
void apply(Options& options, const std::string& name, const std::string& value) {
    const std::string option = "--" + name;
    if (name == "headless") {
        options.headless = true;
    } else if (name == "terminal") {
        options.terminal = true;
    } else if (name == "terminal-mode") {
        if (value == "symbols")
            options.terminalMode = TerminalMode::symbols;
        else if (value == "sixels")
            options.terminalMode = TerminalMode::sixels;
        else if (value == "kitty")
            options.terminalMode = TerminalMode::kitty;
        else
            throw UsageError("--terminal-mode takes 'symbols', 'sixels' or 'kitty', not " + quoted(value));
    } else if (name == "terminal-strict") {
        options.terminalStrict = true;
    } else if (name == "terminal-colours") {
        if (value == "256")
            options.terminalColours = TerminalColours::indexed256;
        else if (value == "truecolour")
            options.terminalColours = TerminalColours::trueColour;
        else
            throw UsageError("--terminal-colours takes '256' or 'truecolour', not " + quoted(value));
    } else if (name == "terminal-symbols") {
        if (value == "halves")
            options.terminalSymbols = TerminalSymbols::halves;
        else if (value == "quadrants")
            options.terminalSymbols = TerminalSymbols::quadrants;
        else if (value == "sextants")
            options.terminalSymbols = TerminalSymbols::sextants;
        else
            throw UsageError("--terminal-symbols takes 'halves', 'quadrants' or 'sextants', not " + quoted(value));
    } else if (name == "seed") {
        // The range check comes before the cast, so the cast to 16 bits loses nothing.
        options.seed = std::uint16_t(parseInteger(option, value, 0, 65535));
    } else if (name == "key-at") {
        options.keyAtSeconds = parseSeconds(option, value);
    } else if (name == "trace") {
        if (value.empty()) throw UsageError("--trace needs a file name");
        options.tracePath = value;
    } else if (name == "pace") {
        if (value == "refresh")
            options.pace = Pace::refresh;
        else if (value == "free")
            options.pace = Pace::free;
        else
            throw UsageError("--pace takes 'refresh' or 'free', not " + quoted(value));
    } else if (name == "fullscreen") {
        options.fullscreen = true;
    } else if (name == "scale") {
        options.scale = int(parseInteger(option, value, 1, 16));
    } else if (name == "record") {
        if (value.empty()) throw UsageError("--record needs a file name");
        // The format follows from the file name, and an empty answer means that no video format
        // goes with it.
        if (capture::videoFormatFor(value).empty())
            throw UsageError("--record writes .mkv (lossless) or .mp4 (H.264) files, not " + quoted(value));
        options.recordPath = value;
    } else if (name == "fps") {
        // The text itself is compared, so 60.0 is refused too. Without the option recordFps stays
        // 0, which means the refresh rate.
        if (value != "60")
            throw UsageError("--fps takes only 60 (without it the video has one frame per refresh, 70.086 a second), "
                             "not " + quoted(value));
        options.recordFps = 60;
    } else if (name == "screenshot") {
        // The first colon divides the value, so the file name may hold others: 2.5:a:b.png gives
        // 2.5 seconds and the file a:b.png. A colon at the very end leaves no file name and is
        // refused.
        std::size_t colon = value.find(':');
        if (colon == std::string::npos || colon + 1 >= value.size())
            throw UsageError("--screenshot takes SECONDS:FILE.png, not " + quoted(value));
        std::string path = value.substr(colon + 1);
        if (!capture::hasExtension(path, "png"))
            throw UsageError("--screenshot writes PNG files, named FILE.png, not " + quoted(path));
        // The form is not set here, because --screenshot-form may still follow; parseOptions fills
        // it in at the end.
        options.screenshots.push_back({parseSeconds(option, value.substr(0, colon)), path});
    } else if (name == "screenshot-form") {
        if (value == "exact")
            options.screenshotForm = capture::ShotForm::exact;
        else if (value == "4:3")
            options.screenshotForm = capture::ShotForm::seen;
        else
            throw UsageError("--screenshot-form takes 'exact' or '4:3', not " + quoted(value));
    } else if (name == "screenshot-dir") {
        struct stat status;
        if (value.empty()) throw UsageError("--screenshot-dir needs a folder");
        // The folder has to exist already when the command line is read. stat follows symbolic
        // links, so a link to a folder is accepted.
        if (stat(value.c_str(), &status) != 0)
            throw UsageError("--screenshot-dir " + quoted(value) + ": " + std::strerror(errno));
        if (!S_ISDIR(status.st_mode)) throw UsageError("--screenshot-dir " + quoted(value) + " is not a folder");
        options.screenshotDir = value;
    } else if (name == "help") {
        options.help = true;
    } else if (name == "version") {
        options.version = true;
    }
}

// Pairs of options of which the second cannot apply when the first is given.
void refuseIncompatible(const std::set<std::string>& given) {
    static const char* const pairs[][3] = {
        {"headless", "fullscreen", "there is no window"},
        {"headless", "scale", "there is no window"},
        {"headless", "screenshot-dir", "there is no window (--screenshot names its files)"},
        {"record", "screenshot-dir", "a recording plays headless (--screenshot names its files)"},
        {"record", "fullscreen", "a recording plays headless"},
        {"record", "scale", "a recording plays headless"},
        {"terminal", "headless", "the terminal plays on the real-time clock"},
        {"terminal", "record", "a recording plays headless"},
        {"terminal", "fullscreen", "there is no window"},
        {"terminal", "scale", "there is no window"},
        {"terminal", "screenshot-dir", "the terminal takes no F4 screenshots"},
    };
    // The first matching row gives the message, which names the second option first: --scale
    // cannot apply with --record: a recording plays headless. To forbid another pair, add a row;
    // the order on the command line plays no part.
    for (const auto& pair : pairs)
        if (given.count(pair[0]) && given.count(pair[1]))
            throw UsageError(std::string("--") + pair[1] + " cannot apply with --" + pair[0] + ": " + pair[2]);
    // Options that only qualify another one.
    static const char* const qualifiers[][2] = {
        {"fps", "record"},
        {"terminal-mode", "terminal"},
        {"terminal-colours", "terminal"},
        {"terminal-symbols", "terminal"},
        {"terminal-strict", "terminal-mode"},
        {"screenshot-form", "screenshot"},
    };
    // The rows chain: --terminal-strict needs --terminal-mode, which in turn needs --terminal, so
    // the strict option cannot stand without the terminal either.
    for (const auto& qualifier : qualifiers)
        if (given.count(qualifier[0]) && !given.count(qualifier[1]))
            throw UsageError(std::string("--") + qualifier[0] + " applies to --" + qualifier[1] + " only");
}

// A device such as /dev/null takes any number of outputs without mixing them into a file.
bool isCharacterDevice(const std::string& path) {
    struct stat status;
    // A path that does not exist yet, the usual case for an output, fails stat and counts as no
    // device.
    return stat(path.c_str(), &status) == 0 && S_ISCHR(status.st_mode);
}

}  // namespace

const std::vector<OptionEntry>& optionEntries() {
    return entries;
}

Options parseOptions(const std::vector<std::string>& arguments) {
    // getopt_long starts at index 1 and takes index 0 for the program's name, so a name is put in
    // front of the arguments.
    std::vector<std::string> words = {"nocturn"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of words, which must therefore not be changed or
    // resized while getopt_long runs.
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<option> longOptions;
    // With a null flag pointer getopt_long returns the code itself. The entry seed at index 6 gets
    // 262, and 262 - 256 leads back to it. Codes from 256 up cannot collide with the characters
    // '?', ':' and 'h'.
    for (std::size_t i = 0; i < entries.size(); ++i)
        longOptions.push_back(
            {entries[i].name, entries[i].argument ? required_argument : no_argument, nullptr, firstCode + int(i)});
    // An entry of zeros marks the end of the table for getopt_long.
    longOptions.push_back({nullptr, 0, nullptr, 0});

    Options options;
    std::set<std::string> given;
    // '+': stop at the first word that is not an option (nothing is reordered); ':':
    // a missing value is told apart; no messages of getopt's own.
    opterr = 0;
    // In glibc 0 makes getopt start afresh, dropping its place inside a word as well, so that a
    // second call in the same process does not go on where the first one stopped.
    optind = 0;
    const int argc = int(words.size());
    for (;;) {
        // Index of the word about to be read; optind is still 0 before the first call, where
        // reading starts at 1. Afterwards optind - at tells how the value came: 1 for --seed=5, 2
        // for --seed 5. Since nothing is reordered, the same index is good for words and argv.
        int at = optind == 0 ? 1 : optind;
        int code = getopt_long(argc, argv.data(), "+:h", longOptions.data(), nullptr);
        if (code == -1) break;
        const std::string word = at < argc ? words[at] : "";
        if (code == '?') {
            // Three errors share the code '?', and optopt tells them apart: a table code for a
            // value given to an option without one (--headless=1), a character for an unknown
            // short option, and 0 for a long name that is unknown or ambiguous.
            if (optopt >= firstCode) throw UsageError("--" + std::string(entries[optopt - firstCode].name) + " takes no value");
            if (optopt != 0) throw UsageError("unknown option " + quoted(std::string("-") + char(optopt)));
            unknownOption(word);
        }
        if (code == ':') {
            if (optopt >= firstCode) throw UsageError(missingValue(entries[optopt - firstCode]));
            throw UsageError("unknown option " + quoted(word));
        }
        // -h has no entry of its own and is handled, and recorded as given, like --help.
        const OptionEntry& entry = code == 'h' ? entryFor("help") : entries[std::size_t(code - firstCode)];
        std::string value = optarg && entry.argument ? optarg : "";
        // A value in the next word that looks like an option is an option the user
        // wrote after a value they forgot.
        bool separate = entry.argument && optind - at == 2;
        // A single dash is let through: --seed -5 gets as far as parseInteger, whose range refuses
        // it.
        if (separate && value.rfind("--", 0) == 0) throw UsageError(missingValue(entry));
        // The insertion stands first in the condition so that it runs for every option, as
        // refuseIncompatible needs the complete set. Repeating an option without a value is
        // harmless and allowed.
        if (!given.insert(entry.name).second && entry.argument && !entry.repeatable)
            throw UsageError("--" + std::string(entry.name) + " is given twice; it takes one value");
        apply(options, entry.name, value);
    }
    // Words are left over when the loop stopped at one that is not an option, or when something
    // follows the closing "--".
    if (optind < argc)
        throw UsageError("unexpected argument " + quoted(words[std::size_t(optind)]) + ": nocturn takes options only");
    // --help and --version only set their flags, so a command line with either must still pass
    // these checks.
    refuseIncompatible(given);
    for (capture::Screenshot& shot : options.screenshots) shot.form = options.screenshotForm;
    return options;
}

void refuseSharedOutputs(const Options& options) {
    struct Output {
        std::string option;
        std::string path;
    };
    std::vector<Output> outputs;
    if (!options.tracePath.empty()) outputs.push_back({"--trace", options.tracePath});
    if (!options.recordPath.empty()) outputs.push_back({"--record", options.recordPath});
    for (const capture::Screenshot& shot : options.screenshots) outputs.push_back({"--screenshot", shot.path});
    std::vector<std::string> identities;
    for (const Output& output : outputs) identities.push_back(capture::fileIdentity(output.path));
    // Compares each pair once, the earlier output first. Names are compared by identity and not by
    // spelling, so a.txt and ./a.txt meet here.
    for (std::size_t i = 0; i < outputs.size(); ++i)
        for (std::size_t j = i + 1; j < outputs.size(); ++j) {
            // Testing one path of the pair is enough, since equal identities mean the same file.
            if (identities[i] != identities[j] || isCharacterDevice(outputs[i].path)) continue;
            std::string options = outputs[i].option == outputs[j].option
                                      ? "two " + outputs[i].option
                                      : outputs[i].option + " and " + outputs[j].option + " both";
            // Where the spelling is the same the name is shown once, as in --trace and --record
            // both write 'x'; otherwise both are shown, so that the user sees which two names
            // meet.
            std::string both = outputs[i].path == outputs[j].path
                                   ? options + " write " + quoted(outputs[i].path)
                                   : outputs[i].option + " " + quoted(outputs[i].path) + " and " + outputs[j].option +
                                         " " + quoted(outputs[j].path) + " are the same file";
            throw UsageError(both +
                             ": each output needs a file of its own");
        }
}

std::string usageText() {
    std::string text =
        "Usage: nocturn [OPTION]...\n"
        "Plays the Nocturn 64K intro by Quibex: in a window, in a terminal, or headless on a\n"
        "virtual clock.\n"
        "\n"
        "Keys in the window; none of them but the last reaches the show:\n";
    // Keys that belong to the page alone are left out. Padding and then cutting to 17 characters
    // lines up the descriptions, and would shorten a longer key text.
    for (const player::KeyHelp& key : player::keyHelp())
        if (key.place != player::KeyPlace::page) text += "  " + (std::string(key.keys) + "                ").substr(0, 17) + key.what + "\n";
    text += "\nOptions:\n";
    constexpr std::size_t column = 23;
    for (const OptionEntry& entry : entries) {
        std::string head = std::string("  --") + entry.name + (entry.argument ? std::string(" ") + entry.argument : "");
        // Help starts at column 23 with at least two blanks before it. "  --seed N" has 10
        // characters and gets 13 blanks; "  --terminal-colours C" has 22, which would leave one,
        // so it gets two and its first line starts one column further right.
        head += head.size() + 1 < column ? std::string(column - head.size(), ' ') : std::string("  ");
        std::string help = entry.help;
        // The first line carries the option's name; from then on head is blank, so continuation
        // lines begin at column 23.
        for (std::size_t newline; (newline = help.find('\n')) != std::string::npos;) {
            text += head + help.substr(0, newline) + "\n";
            head = std::string(column, ' ');
            help.erase(0, newline + 1);
        }
        text += head + help + "\n";
    }
    return text;
}

}  // namespace host
