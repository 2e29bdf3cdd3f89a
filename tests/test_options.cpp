// test_options.cpp: the port's command line, good and bad, and its --help against
// the table of options in docs/options.md.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/options.h"

namespace {

using host::parseOptions;
using Args = std::vector<std::string>;

// A successful parse is judged by the Options fields it leaves. Between them the command lines
// cover both ways of writing a value, the ends of the seed's range, the defaults, and the terminal
// choices with --terminal before and after them.
TEST(Options, GoodCommandLines) {
    // Here each value is a word of its own after its option; the next command line mixes that form
    // with the '=' form.
    host::Options o = host::parseOptions({"--headless", "--seed", "0", "--key-at", "2.5", "--trace", "t.txt", "--pace",
                                  "free"});
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.seed, 0);
    EXPECT_DOUBLE_EQ(*o.keyAtSeconds, 2.5);
    EXPECT_EQ(o.tracePath, "t.txt");
    EXPECT_EQ(o.pace, host::Pace::free);

    // 65535 is the top of the seed's range: the table of bad command lines has 65536 refused.
    o = host::parseOptions({"--seed=65535", "--key-at=0", "--pace=refresh", "--scale", "4", "--fullscreen"});
    EXPECT_EQ(o.seed, 65535);
    // Zero seconds is a real value, so keyAtSeconds must hold 0.0 here rather than be empty;
    // without the option it tests false.
    EXPECT_DOUBLE_EQ(*o.keyAtSeconds, 0.0);
    EXPECT_EQ(o.pace, host::Pace::refresh);
    EXPECT_EQ(o.scale, 4);
    EXPECT_TRUE(o.fullscreen);

    // An empty command line is valid and yields the defaults.
    o = host::parseOptions({});
    EXPECT_FALSE(o.headless);
    EXPECT_FALSE(o.seed);
    EXPECT_FALSE(o.keyAtSeconds);
    EXPECT_EQ(o.scale, 3);
    EXPECT_FALSE(o.terminal);
    EXPECT_EQ(o.terminalMode, host::TerminalMode::automatic);
    EXPECT_EQ(o.terminalColours, host::TerminalColours::automatic);

    o = host::parseOptions({"--terminal", "--terminal-mode", "sixels", "--terminal-colours=256", "--seed", "7"});
    EXPECT_TRUE(o.terminal);
    EXPECT_EQ(o.terminalMode, host::TerminalMode::sixels);
    EXPECT_EQ(o.terminalColours, host::TerminalColours::indexed256);
    // --terminal comes last here, so whether the --terminal-... options may apply can be decided
    // only once the whole command line has been read.
    o = host::parseOptions({"--terminal-mode=kitty", "--terminal-colours", "truecolour", "--terminal"});
    EXPECT_EQ(o.terminalMode, host::TerminalMode::kitty);
    EXPECT_EQ(o.terminalColours, host::TerminalColours::trueColour);
    // Naming a mode and colours leaves the symbols at automatic.
    EXPECT_EQ(o.terminalSymbols, host::TerminalSymbols::automatic);
    EXPECT_EQ(host::parseOptions({"--terminal", "--terminal-symbols", "halves"}).terminalSymbols, host::TerminalSymbols::halves);
    EXPECT_EQ(host::parseOptions({"--terminal-symbols=sextants", "--terminal"}).terminalSymbols, host::TerminalSymbols::sextants);
}

// Conventions of option parsing that the plain cases don't reach. The last --seed line combines
// two: --se is enough for --seed and --head for --headless, while a bare --s fits several options
// and is refused in the table below.
TEST(Options, GnuStyle) {
    // A value that starts with "--" is taken when it is written with '='.
    EXPECT_EQ(host::parseOptions({"--trace=--odd-name"}).tracePath, "--odd-name");
    // A value with a single dash is a value.
    EXPECT_EQ(host::parseOptions({"--trace", "-"}).tracePath, "-");
    // Unambiguous abbreviations; "--" ends the options.
    EXPECT_EQ(host::parseOptions({"--se", "7", "--head", "--"}).seed, 7);
    EXPECT_TRUE(host::parseOptions({"-h"}).help);
    // Flags may repeat; screenshots are one file each.
    EXPECT_TRUE(host::parseOptions({"--headless", "--headless"}).headless);
    // Screenshots add up in command line order instead of being refused as a repeat, and each
    // value splits at its colon: 2.5:b.png becomes second 2.5 and path b.png.
    host::Options o = host::parseOptions({"--screenshot", "1:a.png", "--screenshot=2.5:b.png"});
    ASSERT_EQ(o.screenshots.size(), 2u);
    EXPECT_EQ(o.screenshots[1].path, "b.png");
    EXPECT_DOUBLE_EQ(o.screenshots[1].seconds, 2.5);
    // --record has to be there, since --fps without it is an error, as is a rate of 30.
    EXPECT_EQ(host::parseOptions({"--record", "v.mkv", "--fps", "60"}).recordFps, 60);
}

// Each row must make parseOptions throw a UsageError whose message contains the row's text. A
// different exception would leave the loop and fail the test before the later rows run.
TEST(Options, BadCommandLinesSayWhatIsWrong) {
    struct Case {
        Args args;
        const char* message;  // a part of the one line the user sees
    };
    // Far longer than a message may be, so its row passes only if the value is quoted in shortened
    // form with its length.
    const std::string huge(100000, '7');
    // Repeats are counted per option, not per spelling or value: --key after --key-at is the same
    // option given twice, and so is --pace free written twice.
    const Case cases[] = {
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
        {{"--frobnicate=1"}, "unknown option '--frobnicate=1'"},
        {{"-x"}, "unknown option '-x'"},
        {{"extra"}, "unexpected argument 'extra'"},
        {{"--headless", "--", "--seed"}, "unexpected argument '--seed'"},
        {{"--s", "1"}, "'--s' is ambiguous: --seed, --screenshot, --screenshot-form, --screenshot-dir, --scale"},
        {{"--seed"}, "--seed needs a value"},
        {{"--seed", "65536"}, "0 to 65535"},
        {{"--seed", "-1"}, "0 to 65535"},
        {{"--seed", "12x"}, "'12x'"},
        {{"--seed", ""}, "0 to 65535"},
        {{"--key-at", "soon"}, "number of seconds"},
        {{"--key-at", "-3"}, "number of seconds"},
        {{"--key-at", "1e3"}, "number of seconds"},
        {{"--pace", "fast"}, "'refresh' or 'free'"},
        {{"--scale", "0"}, "1 to 16"},
        {{"--headless=yes"}, "--headless takes no value"},
        {{"--trace", ""}, "--trace needs a file name"},
        {{"--record", "show.avi"}, ".mkv (lossless) or .mp4"},
        {{"--screenshot", "5"}, "SECONDS:FILE.png"},
        {{"--screenshot", "5:shot.jpg"}, "PNG files"},
        {{"--record", "v.mkv", "--fps", "30"}, "--fps takes only 60"},
        // A value that looks like the next option: the value is missing.
        {{"--seed", "1", "--trace", "--headless"}, "--trace needs a file name"},
        {{"--record", "--headless"}, "--record needs a file name"},
        {{"--seed", "--headless"}, "--seed needs a value"},
        {{"--screenshot", "--trace=x"}, "--screenshot needs a file name"},
        // A single-valued option given twice.
        {{"--seed", "1", "--seed", "2"}, "--seed is given twice"},
        {{"--trace", "a.txt", "--trace=b.txt"}, "--trace is given twice"},
        {{"--record", "r1.mkv", "--record", "r2.mkv"}, "--record is given twice"},
        {{"--pace", "free", "--pace", "free"}, "--pace is given twice"},
        {{"--key-at", "1", "--key", "2"}, "--key-at is given twice"},
        // Options that cannot apply together, named as a pair.
        {{"--headless", "--fullscreen"}, "--fullscreen cannot apply with --headless"},
        {{"--scale", "5", "--headless"}, "--scale cannot apply with --headless"},
        {{"--record", "x.mkv", "--fullscreen"}, "--fullscreen cannot apply with --record"},
        {{"--record", "x.mkv", "--scale", "2"}, "--scale cannot apply with --record"},
        {{"--fps", "60"}, "--fps applies to --record only"},
        // Long and unprintable values, shortened and escaped to stay on one line.
        {{"--seed", huge}, "not '777777777777777777777777777777777777777777777777... (100000 characters)'"},
        {{"--record", "two\nlines.avi"}, "'two\\nlines.avi'"},
        {{"--terminal-mode", "ascii", "--terminal"}, "'symbols', 'sixels' or 'kitty'"},
        {{"--terminal", "--terminal-colours", "16"}, "'256' or 'truecolour'"},
        {{"--terminal", "--terminal-symbols", "braille"}, "'halves', 'quadrants' or 'sextants'"},
        {{"--terminal-symbols", "quadrants"}, "--terminal-symbols applies to --terminal only"},
        {{"--terminal-mode", "symbols"}, "--terminal-mode applies to --terminal only"},
        {{"--terminal-colours=256", "--headless"}, "--terminal-colours applies to --terminal only"},
        {{"--terminal", "--headless"}, "--headless cannot apply with --terminal"},
        {{"--terminal", "--record", "show.mkv"}, "--record cannot apply with --terminal"},
        {{"--fullscreen", "--terminal"}, "--fullscreen cannot apply with --terminal"},
        {{"--terminal", "--scale", "3"}, "--scale cannot apply with --terminal"},
        {{"--terminal=1"}, "--terminal takes no value"},
        {{"--terminal", "--terminal-mode", "kitty", "--terminal-mode=sixels"}, "--terminal-mode is given twice"},
    };
    for (const Case& c : cases) {
        std::string shown;
        // Words over 40 characters are cut, so a failure on the 100000-digit seed stays readable.
        for (const std::string& word : c.args) shown += (word.size() > 40 ? word.substr(0, 40) + "..." : word) + " ";
        try {
            host::parseOptions(c.args);
            // Reached only when parseOptions returns. The failure isn't fatal, so the remaining
            // rows are still tried.
            ADD_FAILURE() << "accepted: " << shown;
        } catch (const host::UsageError& error) {
            std::string message = error.what();
            EXPECT_NE(message.find(c.message), std::string::npos) << shown << "-> " << message;
            // A line break inside a value has to come out as a backslash and an n, or the message
            // would take two lines.
            EXPECT_EQ(message.find('\n'), std::string::npos) << shown;
            EXPECT_LT(message.size(), 200u) << shown;
        }
    }
}

// The options of --help are those of the table in docs/options.md, and --help shows each one
// with the value it takes.
TEST(Options, HelpMatchesTheOptionsPage) {
    // The macro must be a string literal, as it is joined to the path at compile time. If the page
    // can't be read, the text stays empty and the check for the heading stops the test.
    std::ifstream page(NOCTURN_SOURCE_DIR "/docs/options.md");
    std::stringstream text;
    text << page.rdbuf();
    std::string all = text.str();
    std::size_t start = all.find("# The options");
    ASSERT_NE(start, std::string::npos);
    // The table ends at the first blank line after its header row. If there is none, end is npos
    // and substr takes the rest of the page.
    std::size_t end = all.find("\n\n", all.find("| option |", start));
    std::string table = all.substr(start, end - start);
    std::set<std::string> inReadme;
    // The name is captured without its dashes and stops at the first character that is neither a
    // lower-case letter nor a hyphen, so a cell with `--seed N` would give seed. Names in
    // backticks between the heading and the table count too.
    std::regex name("`--([a-z-]+)");
    for (std::sregex_iterator it(table.begin(), table.end(), name), stop; it != stop; ++it)
        inReadme.insert((*it)[1]);
    std::set<std::string> inHelp;
    std::string help = host::usageText();
    for (const host::OptionEntry& entry : host::optionEntries()) {
        inHelp.insert(entry.name);
        // argument is null for an option that takes no value, so such a flag is looked for by its
        // name alone.
        std::string shown = std::string("--") + entry.name + (entry.argument ? std::string(" ") + entry.argument : "");
        // The spaces on both sides keep a longer name from matching: --terminal is not found in
        // the line for --terminal-mode.
        EXPECT_NE(help.find("  " + shown + " "), std::string::npos) << shown;
    }
    // Comparing whole sets catches a missing entry on either side: an option the page leaves out,
    // and one it lists that the program lacks.
    EXPECT_EQ(inReadme, inHelp);
}

}  // namespace
