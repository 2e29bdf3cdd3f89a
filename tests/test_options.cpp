// test_options.cpp: the port's command line, good and bad.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/options.h"

namespace {

using pc::parseOptions;
using Args = std::vector<std::string>;

TEST(Options, GoodCommandLines) {
    pc::Options o = parseOptions({"--headless", "--seed", "0", "--key-at", "2.5", "--trace", "t.txt", "--pace",
                                  "free", "--scale", "4", "--fullscreen"});
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.seed, 0);
    EXPECT_DOUBLE_EQ(*o.keyAtSeconds, 2.5);
    EXPECT_EQ(o.tracePath, "t.txt");
    EXPECT_EQ(o.pace, pc::Pace::free);
    EXPECT_EQ(o.scale, 4);
    EXPECT_TRUE(o.fullscreen);

    o = parseOptions({"--seed=65535", "--key-at=0", "--pace=refresh"});
    EXPECT_EQ(o.seed, 65535);
    EXPECT_DOUBLE_EQ(*o.keyAtSeconds, 0.0);
    EXPECT_EQ(o.pace, pc::Pace::refresh);

    o = parseOptions({});
    EXPECT_FALSE(o.headless);
    EXPECT_FALSE(o.seed);
    EXPECT_FALSE(o.keyAtSeconds);
    EXPECT_EQ(o.scale, 3);
    EXPECT_FALSE(o.terminal);
    EXPECT_EQ(o.terminalMode, pc::TerminalMode::automatic);
    EXPECT_EQ(o.terminalColours, pc::TerminalColours::automatic);

    o = parseOptions({"--terminal", "--terminal-mode", "sixels", "--terminal-colours=256", "--seed", "7"});
    EXPECT_TRUE(o.terminal);
    EXPECT_EQ(o.terminalMode, pc::TerminalMode::sixels);
    EXPECT_EQ(o.terminalColours, pc::TerminalColours::indexed256);
    o = parseOptions({"--terminal-mode=kitty", "--terminal-colours", "truecolour", "--terminal"});
    EXPECT_EQ(o.terminalMode, pc::TerminalMode::kitty);
    EXPECT_EQ(o.terminalColours, pc::TerminalColours::trueColour);
}

TEST(Options, BadCommandLinesSayWhatIsWrong) {
    struct Case {
        Args args;
        const char* message;  // a part of the one line the user sees
    };
    const Case cases[] = {
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
        {{"extra"}, "unknown option 'extra'"},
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
        {{"--headless=yes"}, "takes no value"},
        {{"--trace", ""}, "needs a file name"},
        {{"--terminal-mode", "ascii", "--terminal"}, "'symbols', 'sixels' or 'kitty'"},
        {{"--terminal", "--terminal-colours", "16"}, "'256' or 'truecolour'"},
        {{"--terminal-mode", "symbols"}, "applies to --terminal only"},
        {{"--terminal-colours=256", "--headless"}, "applies to --terminal only"},
        {{"--terminal", "--headless"}, "cannot be combined with --headless"},
        {{"--terminal", "--record", "show.mkv"}, "cannot be combined with --record"},
        {{"--fullscreen", "--terminal"}, "cannot be combined with --fullscreen"},
        {{"--terminal", "--scale", "3"}, "cannot be combined with --scale"},
        {{"--terminal=1"}, "takes no value"},
    };
    for (const Case& c : cases) {
        try {
            parseOptions(c.args);
            ADD_FAILURE() << "accepted: " << c.args[0];
        } catch (const pc::UsageError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
                << c.args[0] << ": " << error.what();
        }
    }
}

}  // namespace
