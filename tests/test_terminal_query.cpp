// test_terminal_query.cpp: what a terminal says about itself and what the show draws
// with there (desktop/terminal_query.h), from replies recorded in real terminals.
// What the painter then sends is test_terminal_painter.cpp's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/terminal_painter.h"
#include "desktop/terminal_query.h"

namespace {

using desktop::ColourDepth;
using desktop::PixelMode;
using desktop::SymbolSet;
using desktop::TerminalReplies;

// The replies to terminalQueries as the terminals sent them (xterm 379, mlterm 3.9,
// kitty 0.26.5, foot 1.13.1, tmux 3.3a).
const std::string xtermVt340 =
    "\x1bP>|XTerm(379)\x1b\\\x1b[?2;0;1000;1000S\x1b[?1;0;1024S\x1b[?63;1;2;4;6;9;15;16;22;28c";
// Both S replies carry status 3 and no size, and the attributes after the class 64 have no 4, so
// this xterm must come out without sixels.
const std::string xterm = "\x1bP>|XTerm(379)\x1b\\\x1b[?2;3S\x1b[?1;3S\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
// The cell report gives the height before the width: 19 high, 10 wide. There is no version string,
// and item 1 is answered twice, first with status 3 and then with status 0 and 1024.
const std::string mlterm = "\x1b[6;19;10t\x1b[?1;3;0S\x1b[?1;0;1024S\x1b[?63;1;2;3;4;6;7;15;18;22;29c";
const std::string kitty = "\x1bP>|kitty(0.26.5)\x1b\\\x1b_Gi=31;OK\x1b\\\x1b[6;18;9t\x1b[?62;c";
// The 10000x10000 reported here is far more than is ever drawn: the table of drawings below
// expects a largest width of 1280 for it.
const std::string foot = "\x1bP>|foot(1.13.1)\x1b\\\x1b[6;16;7t\x1b[?2;0;10000;10000S\x1b[?1;0;1024S\x1b[?62;4;22c";
const std::string tmux = "\x1bP>|tmux 3.3a\x1b\\\x1b[?1;2c";

// Feeds a whole recording to a fresh reader in one piece, so nothing carries over between calls.
// The checks are EXPECT, not ASSERT, because a function that returns a value cannot use ASSERT;
// the replies come back even when a check fails.
TerminalReplies read(const std::string& bytes) {
    TerminalReplies replies;
    desktop::ReplyReader reader;
    desktop::ReplyReader::Taken taken = reader.take(bytes, replies);
    EXPECT_FALSE(taken.key) << "a reply taken for a key";
    EXPECT_FALSE(reader.holding());
    return replies;
}

TEST(TerminalQuery, RepliesOfRealTerminalsAreRead) {
    TerminalReplies r = read(xtermVt340);
    EXPECT_TRUE(r.answered);
    EXPECT_EQ(r.version, "XTerm(379)");
    // Attribute 4 in the DA1 reply stands for sixel graphics.
    EXPECT_TRUE(r.hasAttribute(4));
    EXPECT_EQ(r.graphicsWidth, 1000);
    EXPECT_EQ(r.graphicsHeight, 1000);
    EXPECT_EQ(r.colourRegisters, 1024);
    EXPECT_FALSE(read(xterm).hasAttribute(4));
    EXPECT_EQ(read(xterm).graphicsWidth, 0);  // "?2;3S": failed
    r = read(mlterm);
    // From "6;19;10t": the last number is the width, the middle one the height. A swapped pair
    // would show here, as the two differ.
    EXPECT_EQ(r.cellWidth, 10);
    EXPECT_EQ(r.cellHeight, 19);
    EXPECT_TRUE(r.hasAttribute(4));
    EXPECT_TRUE(r.version.empty());
    r = read(kitty);
    EXPECT_TRUE(r.kittyGraphics);
    EXPECT_EQ(r.cellWidth, 9);
    // DA1's first number is the terminal's class: "?4;..." is no sixel terminal.
    EXPECT_FALSE(read("\x1b[?4;6c").hasAttribute(4));
}

TEST(TerminalQuery, KeysAreToldFromRepliesInEveryPiece) {
    struct Case {
        std::vector<std::string> pieces;
        bool key;
        int deviceAttributes;
        bool holding;  // after the last piece
    };
    const Case cases[] = {
        {{"x"}, true, 0, false},
        {{"\x1b[?62;c"}, false, 1, false},
        {{"\x1b[?6", "2;c"}, false, 1, false},             // a reply cut in two
        {{"a\x1b[?62;cb"}, true, 1, false},                // keys either side
        {{"\x1b[A"}, true, 0, false},                      // an arrow key
        {{"\x1b[15~\x1b[?1;2c\x1b[?1;2c"}, true, 2, false},  // F5, two replies
        {{"\x1b"}, false, 0, true},                        // Escape, or a reply's start
        {{"\x1bP>|XTer"}, false, 0, true},
        {{"\x1b_Gi=31;OK\x1b\\"}, false, 0, false},
        {{"\x1b[0n"}, false, 0, false},  // a status report
        {{"\x1bOP"}, true, 0, false},    // F1
        {{"\x1b[?6", "2;", "22c"}, false, 1, false},     // a reply in three pieces
        {{"\x1bP", "x"}, false, 0, true},               // Alt+P, then a key: held, as a DCS
        {{"\x1bPq\x1b[?62c"}, true, 1, false},           // Alt+P q, then a reply
        {{"\x1b_x\x1b[?62c"}, true, 1, false},           // Alt+_ x, then a reply
    };
    for (const Case& c : cases) {
        desktop::ReplyReader reader;
        TerminalReplies replies;
        bool key = false;
        int attributes = 0;
        for (const std::string& piece : c.pieces) {
            desktop::ReplyReader::Taken taken = reader.take(piece, replies);
            key = key || taken.key;
            attributes += taken.deviceAttributes;
        }
        std::string name = c.pieces[0];
        for (char& ch : name)
            if (ch == '\x1b') ch = 'E';
        EXPECT_EQ(key, c.key) << name;
        EXPECT_EQ(attributes, c.deviceAttributes) << name;
        EXPECT_EQ(reader.holding(), c.holding) << name;
    }
    // What is held and never finished was keys after all.
    desktop::ReplyReader reader;
    TerminalReplies replies;
    reader.take("\x1b", replies);
    EXPECT_TRUE(reader.expire().key);
    EXPECT_FALSE(reader.holding());
}

// A reply begun is a reply, however long its end takes: what is held can only be one
// (it is never timed out as keys), unless it could be a key's start.
TEST(TerminalQuery, TheStartOfAReplyIsToldFromTheStartOfAKey) {
    const std::pair<const char*, bool> cases[] = {
        {"\x1b[?6", true},         {"\x1b[?", true},   {"\x1b[>1;", true},  {"\x1bP>|XTe", true},
        {"\x1b_Gi=31", true},      {"\x1b[6;100", true},                       // the cell size's start
        {"\x1b", false},           {"\x1b[", false},   {"\x1b[6", false},   {"\x1bP", false},
        {"\x1b_", false},          {"\x1b[1;5", false},  // Ctrl+arrow's start
    };
    for (const auto& [held, reply] : cases) {
        desktop::ReplyReader reader;
        TerminalReplies replies;
        reader.take(held, replies);
        std::string name = held;
        for (char& ch : name)
            if (ch == '\x1b') ch = 'E';
        EXPECT_TRUE(reader.holding()) << name;
        EXPECT_EQ(reader.holdingReply(), reply) << name;
    }
}

// A cell size no real terminal has is not believed (a font of 2..256 by 2..512 pixels).
TEST(TerminalQuery, ACellSizeBeyondARealTerminalsIsNotBelieved) {
    const struct {
        const char* reply;
        int width, height;  // 0: not taken
    } cases[] = {
        {"\x1b[6;18;9t", 9, 18},          {"\x1b[6;512;256t", 256, 512},  {"\x1b[6;2;2t", 2, 2},
        {"\x1b[6;100000;100000t", 0, 0},  {"\x1b[6;65536;30000t", 0, 0},  {"\x1b[6;40000;40000t", 0, 0},
        {"\x1b[6;513;10t", 0, 0},         {"\x1b[6;20;257t", 0, 0},        {"\x1b[6;1;1t", 0, 0},
        {"\x1b[6;0;0t", 0, 0},
    };
    for (const auto& c : cases) {
        TerminalReplies replies;
        desktop::ReplyReader reader;
        EXPECT_FALSE(reader.take(c.reply, replies).key) << c.reply + 1;
        EXPECT_EQ(replies.cellWidth, c.width) << c.reply + 1;
        EXPECT_EQ(replies.cellHeight, c.height) << c.reply + 1;
    }
}

// The environment: the multiplexer, the locale's character set, NO_COLOR.
TEST(TerminalQuery, TheEnvironmentSaysTheMultiplexerTheLocaleAndNoColour) {
    using Multiplexer = desktop::TerminalEnvironment::Multiplexer;
    const struct {
        std::vector<const char*> variables;
        const char* codeset;
        Multiplexer multiplexer;
        bool utf8, noColour;
    } cases[] = {
        {{"TERM=xterm-256color"}, "UTF-8", Multiplexer::none, true, false},
        {{"TERM=xterm", "TMUX=/tmp/tmux-0/default,1,0"}, "UTF-8", Multiplexer::tmux, true, false},
        {{"TERM=tmux-256color"}, "utf8", Multiplexer::tmux, true, false},
        {{"TERM=screen.xterm-256color", "STY=1.pts-0.host"}, "UTF-8", Multiplexer::screen, true, false},
        // screen inside tmux: the innermost is screen.
        {{"TERM=screen.xterm-256color", "TMUX=/tmp/tmux-0/default,1,0", "STY=1.pts-0.host"}, "UTF-8",
         Multiplexer::screen, true, false},
        {{"TERM=screen", "TMUX=/tmp/tmux-0/default,1,0"}, "UTF-8", Multiplexer::tmux, true, false},
        {{"TERM=screen"}, "ANSI_X3.4-1968", Multiplexer::screen, false, false},
        {{"TERM=xterm", "NO_COLOR=1"}, "ISO-8859-1", Multiplexer::none, false, true},
        {{"TERM=xterm", "NO_COLOR="}, "UTF-8", Multiplexer::none, true, false},  // empty: as if unset
        {{"TERM=xterm", "NO_COLORS=1"}, nullptr, Multiplexer::none, false, false},
    };
    for (const auto& c : cases) {
        std::vector<const char*> environment = c.variables;
        environment.push_back(nullptr);
        desktop::TerminalEnvironment e = desktop::environmentFrom(environment.data(), c.codeset);
        EXPECT_EQ(e.multiplexer, c.multiplexer) << c.variables[0];
        EXPECT_EQ(e.utf8, c.utf8) << (c.codeset ? c.codeset : "no codeset");
        EXPECT_EQ(e.noColour, c.noColour) << c.variables.back();
    }
}

// GNU screen (no alternate screen, erases to the terminal's own background, no 24-bit
// colours) is told from the environment and from who answers: screen answers no
// XTVERSION, tmux and real terminals do. Chafa's 24-bit finding stays where screen is
// not the innermost.
TEST(TerminalQuery, GnuScreenIsFoundWhereItIsTheInnermost) {
    const std::string screenReply = "\x1b[?1;2c";
    const struct {
        const char* name;
        std::vector<const char*> variables;
        std::string replies;
        bool behindScreen;
    } cases[] = {
        {"screen in a terminal", {"TERM=screen", "STY=1.pts-0.host"}, screenReply, true},
        {"screen in tmux", {"TERM=screen", "STY=1.pts-0.host", "TMUX=/tmp/tmux-0/default,1,0"}, screenReply, true},
        {"screen in tmux, term xterm-256color",
         {"TERM=xterm-256color", "STY=1.pts-0.host", "TMUX=/tmp/tmux-0/default,1,0"}, screenReply, true},
        {"tmux in screen, TERM=screen", {"TERM=screen", "STY=1.pts-0.host", "TMUX=/tmp/tmux-0/default,1,0"}, tmux,
         false},
        {"xterm started in screen", {"TERM=xterm", "STY=1.pts-0.host"}, xterm, false},
        {"over ssh from screen", {"TERM=screen"}, screenReply, true},
        {"no answer, screen's environment", {"TERM=screen", "STY=1.pts-0.host"}, "", true},
        {"tmux", {"TERM=tmux-256color", "TMUX=/tmp/tmux-0/default,1,0"}, tmux, false},
    };
    for (const auto& c : cases) {
        std::vector<const char*> variables = c.variables;
        variables.push_back(nullptr);
        desktop::TerminalEnvironment environment = desktop::environmentFrom(variables.data(), "UTF-8");
        environment.trueColour = true;  // as Chafa finds behind tmux, or with COLORTERM=truecolor
        desktop::TerminalDrawing d = desktop::chooseDrawing(host::Options{}, read(c.replies), environment);
        EXPECT_EQ(d.paintClears, c.behindScreen) << c.name;
        EXPECT_EQ(d.depth, c.behindScreen ? ColourDepth::indexed256 : ColourDepth::trueColour) << c.name;
    }
}

TEST(TerminalQuery, EachTerminalGetsItsBestDrawing) {
    desktop::TerminalEnvironment plain;  // what Chafa finds for TERM=xterm: nothing
    desktop::TerminalEnvironment sixelsInDatabase;
    sixelsInDatabase.sixels = true;
    desktop::TerminalEnvironment kittyInDatabase;
    kittyInDatabase.kitty = kittyInDatabase.trueColour = kittyInDatabase.sextants = true;
    struct Case {
        const char* name;
        std::string replies;
        desktop::TerminalEnvironment environment;
        PixelMode mode;
        ColourDepth depth;
        SymbolSet symbols;
        // True in the rows where the terminal replied, false in the two without a reply, whatever
        // the environment says.
        bool paced;
        // 0 where no sixels are drawn. Of the sixel rows, xterm gets the 1000 it reported, mlterm
        // gets 1000 though it reported no size, and foot's 10000 is cut to 1280.
        int largestWidth;
    };
    // Replies outrank the environment: tmux and "no reply" share kittyInDatabase, but tmux
    // answered without graphics and gets symbols, while silence leaves the database to decide and
    // gets kitty.
    const Case cases[] = {
        {"xterm -ti vt340", xtermVt340, plain, PixelMode::sixels, ColourDepth::trueColour, SymbolSet::quadrants, true, 1000},
        {"xterm", xterm, plain, PixelMode::symbols, ColourDepth::trueColour, SymbolSet::quadrants, true, 0},
        {"mlterm", mlterm, sixelsInDatabase, PixelMode::sixels, ColourDepth::indexed256, SymbolSet::quadrants, true, 1000},
        {"kitty", kitty, kittyInDatabase, PixelMode::kitty, ColourDepth::trueColour, SymbolSet::sextants, true, 0},
        {"foot", foot, plain, PixelMode::sixels, ColourDepth::trueColour, SymbolSet::sextants, true, 1280},
        // tmux answers for itself: no graphics, the terminal outside unknown.
        {"tmux in kitty", tmux, kittyInDatabase, PixelMode::symbols, ColourDepth::trueColour, SymbolSet::quadrants, true, 0},
        {"no reply", "", kittyInDatabase, PixelMode::kitty, ColourDepth::trueColour, SymbolSet::sextants, false, 0},
        {"no reply, plain", "", plain, PixelMode::symbols, ColourDepth::indexed256, SymbolSet::quadrants, false, 0},
    };
    for (const Case& c : cases) {
        TerminalReplies replies = read(c.replies);
        desktop::TerminalDrawing d = desktop::chooseDrawing(host::Options{}, replies, c.environment);
        EXPECT_EQ(d.mode, c.mode) << c.name;
        EXPECT_EQ(d.depth, c.depth) << c.name;
        // mlterm tells the two depths apart: its cells are limited to 256 colours while its images
        // keep true colour.
        EXPECT_EQ(d.imageDepth, ColourDepth::trueColour) << c.name << ": an image has its own colours";
        EXPECT_EQ(d.symbols, c.symbols) << c.name;
        EXPECT_EQ(d.paced, c.paced) << c.name;
        EXPECT_EQ(d.largestWidth, c.largestWidth) << c.name;
        EXPECT_FALSE(d.reason.empty()) << c.name;
    }
}

TEST(TerminalQuery, OptionsOverrideWhatIsFound) {
    TerminalReplies replies = read(kitty);
    desktop::TerminalEnvironment environment;
    host::Options options;
    options.terminalMode = host::TerminalMode::symbols;
    options.terminalColours = host::TerminalColours::indexed256;
    options.terminalSymbols = host::TerminalSymbols::halves;
    desktop::TerminalDrawing d = desktop::chooseDrawing(options, replies, environment);
    EXPECT_EQ(d.mode, PixelMode::symbols);
    EXPECT_EQ(d.depth, ColourDepth::indexed256);
    EXPECT_EQ(d.imageDepth, ColourDepth::indexed256);
    EXPECT_EQ(d.symbols, SymbolSet::halves);
    EXPECT_TRUE(d.notice.empty());
    // A forced mode where the terminal answered nothing: taken at its word.
    options = host::Options{};
    options.terminalMode = host::TerminalMode::sixels;
    d = desktop::chooseDrawing(options, TerminalReplies{}, environment);
    EXPECT_EQ(d.mode, PixelMode::sixels);
    EXPECT_EQ(d.largestWidth, 1000);  // nothing said of sixels: the safe size
    EXPECT_TRUE(d.notice.empty());
    // NO_COLOR: no colours, unless the command line asks for them.
    environment.noColour = true;
    EXPECT_EQ(desktop::chooseDrawing(host::Options{}, read(xterm), environment).depth, ColourDepth::monochrome);
    options = host::Options{};
    options.terminalColours = host::TerminalColours::trueColour;
    EXPECT_EQ(desktop::chooseDrawing(options, read(xterm), environment).depth, ColourDepth::trueColour);
    // GNU screen has no 24-bit colours, whatever the environment it inherited says
    // (Chafa finds them behind tmux, or where COLORTERM came from outside): 256, unless
    // the command line asks for 24-bit.
    environment = desktop::TerminalEnvironment{};
    environment.multiplexer = desktop::TerminalEnvironment::Multiplexer::screen;
    environment.trueColour = true;
    d = desktop::chooseDrawing(host::Options{}, read("\x1b[?1;2c"), environment);
    EXPECT_EQ(d.depth, ColourDepth::indexed256);
    EXPECT_TRUE(d.paintClears);
    EXPECT_EQ(desktop::chooseDrawing(host::Options{}, TerminalReplies{}, environment).depth, ColourDepth::indexed256);
    EXPECT_EQ(desktop::chooseDrawing(options, read("\x1b[?1;2c"), environment).depth, ColourDepth::trueColour);
    // A locale that is not UTF-8: ASCII only.
    environment = desktop::TerminalEnvironment{};
    environment.utf8 = false;
    d = desktop::chooseDrawing(host::Options{}, read(xterm), environment);
    EXPECT_TRUE(d.ascii);
    EXPECT_EQ(d.symbols, SymbolSet::ascii);
}

// A forced mode the terminal said it lacks: the best one it has, with a line saying so
// (or, strictly, nothing drawn and the line).
TEST(TerminalQuery, AForcedModeTheTerminalLacksGivesItsBestMode) {
    const struct {
        const char* name;
        std::string replies;
        host::TerminalMode asked;
        PixelMode drawn;
        bool lacking;
    } cases[] = {
        {"kitty in xterm", xterm, host::TerminalMode::kitty, PixelMode::symbols, true},
        {"sixels in xterm", xterm, host::TerminalMode::sixels, PixelMode::symbols, true},
        {"sixels in kitty", kitty, host::TerminalMode::sixels, PixelMode::kitty, true},
        {"kitty in a VT340", xtermVt340, host::TerminalMode::kitty, PixelMode::sixels, true},
        {"kitty in foot", foot, host::TerminalMode::kitty, PixelMode::sixels, true},
        {"kitty in tmux", tmux, host::TerminalMode::kitty, PixelMode::symbols, true},
        {"sixels in foot", foot, host::TerminalMode::sixels, PixelMode::sixels, false},
        {"kitty in kitty", kitty, host::TerminalMode::kitty, PixelMode::kitty, false},
        {"symbols in kitty", kitty, host::TerminalMode::symbols, PixelMode::symbols, false},
    };
    for (const auto& c : cases) {
        for (bool strict : {false, true}) {
            host::Options options;
            options.terminalMode = c.asked;
            options.terminalStrict = strict;
            desktop::TerminalDrawing d = desktop::chooseDrawing(options, read(c.replies), desktop::TerminalEnvironment{});
            EXPECT_EQ(d.lacking, c.lacking) << c.name;
            EXPECT_EQ(d.notice.empty(), !c.lacking) << c.name;
            EXPECT_EQ(d.notice.find('\n'), std::string::npos) << c.name;
            if (!strict) {
                EXPECT_EQ(d.mode, c.drawn) << c.name;
            }
        }
    }
}

}  // namespace
