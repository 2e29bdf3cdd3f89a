// test_terminal_query.cpp: what a terminal says about itself and what the show draws
// with there (desktop/terminal_query.h), from replies recorded in real terminals; and
// what the painter sends (desktop/terminal_painter.h): nothing for a picture that did
// not change, kitty's new image before the old one goes, the cursor hidden over an
// image, a sixel image within what the terminal shows, a huge terminal drawn no
// larger than gains detail, a picture within a budget of bytes and refined to what a
// fast link shows; and the budget a link's answers give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/terminal_painter.h"
#include "desktop/terminal_query.h"
#include "tools/term_screen.h"

namespace {

using desktop::ColourDepth;
using desktop::PixelMode;
using desktop::SymbolSet;
using desktop::TerminalReplies;

// The replies to terminalQueries as the terminals sent them (xterm 379, mlterm 3.9,
// kitty 0.26.5, foot 1.13.1, tmux 3.3a).
const std::string xtermVt340 =
    "\x1bP>|XTerm(379)\x1b\\\x1b[?2;0;1000;1000S\x1b[?1;0;1024S\x1b[?63;1;2;4;6;9;15;16;22;28c";
const std::string xterm = "\x1bP>|XTerm(379)\x1b\\\x1b[?2;3S\x1b[?1;3S\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
const std::string mlterm = "\x1b[6;19;10t\x1b[?1;3;0S\x1b[?1;0;1024S\x1b[?63;1;2;3;4;6;7;15;18;22;29c";
const std::string kitty = "\x1bP>|kitty(0.26.5)\x1b\\\x1b_Gi=31;OK\x1b\\\x1b[6;18;9t\x1b[?62;c";
const std::string foot = "\x1bP>|foot(1.13.1)\x1b\\\x1b[6;16;7t\x1b[?2;0;10000;10000S\x1b[?1;0;1024S\x1b[?62;4;22c";
const std::string tmux = "\x1bP>|tmux 3.3a\x1b\\\x1b[?1;2c";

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
    EXPECT_TRUE(r.hasAttribute(4));
    EXPECT_EQ(r.graphicsWidth, 1000);
    EXPECT_EQ(r.graphicsHeight, 1000);
    EXPECT_EQ(r.colourRegisters, 1024);
    EXPECT_FALSE(read(xterm).hasAttribute(4));
    EXPECT_EQ(read(xterm).graphicsWidth, 0);  // "?2;3S": failed
    r = read(mlterm);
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
        bool paced;
        int largestWidth;
    };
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

// ---- The painter --------------------------------------------------------------------------
pc::ScanOut graphics(std::uint8_t colour) {
    pc::ScanOut picture;
    picture.mode = 0x13;
    for (int i = 0; i < 64000; ++i) picture.vram[i] = std::uint8_t((i % 320 < 160) ? colour : 0);
    picture.dac[3 * colour] = std::uint8_t(20 * colour);  // each colour its own red
    return picture;
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(TerminalPainter, APictureThatDidNotChangeSendsNothing) {
    for (PixelMode mode : {PixelMode::symbols, PixelMode::sixels, PixelMode::kitty}) {
        desktop::TerminalDrawing drawing;
        drawing.mode = mode;
        desktop::TerminalPainter painter(drawing);
        painter.resize({100, 40, 10, 20});
        // Graphics, the text screen, graphics again: each drawn once.
        for (const pc::ScanOut& picture : {graphics(1), pc::ScanOut{}, graphics(1)}) {
            std::string out;
            painter.paint(picture, out);
            EXPECT_FALSE(out.empty()) << "mode " << int(picture.mode) << " in " << int(mode);
            out.clear();
            painter.paint(picture, out);
            EXPECT_EQ(out, "") << "mode " << int(picture.mode) << " in " << int(mode);
        }
        // Another palette that shows the same pixels: nothing either.
        pc::ScanOut same = graphics(1);
        same.dac[3 * 200] = 40;
        std::string out;
        painter.paint(same, out);
        EXPECT_EQ(out, "") << "a palette entry no pixel shows, in " << int(mode);
    }
}

// A picture of many colours, every pixel unlike its neighbours (not inlined: with a
// constant frame the compiler under ThreadSanitizer spent minutes folding the loop).
[[gnu::noinline]] pc::ScanOut busy(int frame) {
    pc::ScanOut picture;
    picture.mode = 0x13;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) picture.vram[y * 320 + x] = std::uint8_t((x * 7 + y * 13 + frame * 5) & 255);
    for (int i = 0; i < 768; ++i) picture.dac[i] = std::uint8_t((i * 11) & 63);
    return picture;
}

// A budget of bytes: a picture that would take more is drawn coarser until it fits (or
// is at the coarsest), and a run of small ones makes the next finer again; without a
// budget nothing changes.
TEST(TerminalPainter, APictureBeyondTheBudgetIsDrawnCoarser) {
    desktop::TerminalDrawing drawing;
    drawing.depth = ColourDepth::trueColour;
    desktop::TerminalPainter free(drawing), limited(drawing);
    free.resize({120, 45, 10, 20});
    limited.resize({120, 45, 10, 20});
    std::string whole, cut;
    free.paint(busy(0), whole);
    limited.paint(busy(0), cut, 20000);
    EXPECT_EQ(free.quality(), 0);
    EXPECT_GT(limited.quality(), 0);
    EXPECT_LT(cut.size(), whole.size());
    EXPECT_TRUE(cut.size() <= 20000 || limited.quality() == desktop::TerminalPainter::coarsestQuality) << cut.size();
    // Small pictures (a black one, then nothing changes) for a second and more: finer again.
    int coarse = limited.quality();
    for (int i = 0; i < 40; ++i) {
        std::string out;
        limited.paint(graphics(0), out, 20000);
    }
    EXPECT_LT(limited.quality(), coarse);
}

// A still picture drawn coarser than the finest on a slow link: refined within the
// budget, picture after picture, until the terminal shows what a link without a budget
// shows (the scripted terminal's screen of tools/term_screen.h tells what it shows).
TEST(TerminalPainter, AStillPictureIsRefinedToWhatAFastLinkShows) {
    for (ColourDepth depth : {ColourDepth::trueColour, ColourDepth::indexed256}) {
        desktop::TerminalDrawing drawing;
        drawing.depth = depth;
        desktop::TerminalPainter free(drawing), limited(drawing);
        free.resize({120, 45, 10, 20});
        limited.resize({120, 45, 10, 20});
        termharness::Screen fast(120, 45), slow(120, 45);
        fast.onAlternate = slow.onAlternate = true;
        constexpr std::size_t budget = 7000;
        std::string out;
        free.paint(busy(0), out);
        fast.take(out.data(), out.size());
        out.clear();
        limited.paint(busy(0), out, budget);
        slow.take(out.data(), out.size());
        EXPECT_EQ(limited.quality(), desktop::TerminalPainter::coarsestQuality);
        EXPECT_LE(out.size(), budget + 64) << "beyond the budget at the coarsest";
        ASSERT_TRUE(limited.owesDetail());
        ASSERT_FALSE(free.owesDetail());
        int refinements = 0;
        for (; limited.owesDetail() && refinements < 200; ++refinements) {
            out.clear();
            limited.refine(busy(0), out, budget);
            EXPECT_LE(out.size(), budget + 64) << "refinement " << refinements << " beyond the budget";
            slow.take(out.data(), out.size());
        }
        EXPECT_FALSE(limited.owesDetail()) << "still owed after " << refinements << " refinements";
        EXPECT_EQ(limited.quality(), 0);
        EXPECT_TRUE(slow.alternate == fast.alternate) << "other symbols than a fast link's";
        EXPECT_TRUE(slow.shade == fast.shade) << "other colours than a fast link's";
        // Refined, the same picture sends nothing more.
        out.clear();
        limited.paint(busy(0), out, budget);
        EXPECT_EQ(out, "");
    }
}

// At the coarsest the picture is blocks of one colour, each the mean of its cells: a
// scene's first picture (here on a cleared screen) whole within the budget, not the
// first rows of it.
TEST(TerminalPainter, TheCoarsestPictureIsWholeBlocks) {
    desktop::TerminalDrawing drawing;
    drawing.depth = ColourDepth::trueColour;
    desktop::TerminalPainter painter(drawing);
    painter.setQuality(desktop::TerminalPainter::coarsestQuality);
    painter.resize({120, 45, 10, 20});
    termharness::Screen screen(120, 45);
    screen.onAlternate = true;
    std::string out;
    painter.paint(graphics(3), out, 20000);
    screen.take(out.data(), out.size());
    EXPECT_LE(out.size(), 20000u);
    // The left half red (60 of 3 * 20), the right black, in blocks of 4x2 cells.
    std::uint32_t red = desktop::paletteColour(desktop::nearestPaletteColour(0xF30000));
    for (int row = 0; row < 45; ++row)
        for (int column = 0; column < 120; ++column) {
            std::uint32_t shade = screen.shade[std::size_t(row) * 120 + column];
            if (column < 60) {
                EXPECT_EQ(shade, red) << column << ", " << row;
            } else {
                EXPECT_EQ(shade, 0u) << column << ", " << row;
            }
            if (column % 4 == 0 && row % 2 == 0 && column < 116 && row < 44) {
                for (int k = 1; k < 8; ++k)
                    EXPECT_EQ(screen.shade[std::size_t(row + k / 4) * 120 + column + k % 4], shade) << "a block split";
            }
        }
}

// The budget a link's answers give: a picture's bytes over the time its answer took,
// less the round trip, as many bytes as the link carries in 70 ms; a burst a link lets
// through after a pause, and small pictures, never make it larger than the link carries.
TEST(LinkSpeed, TheBudgetIsWhatTheLinkCarries) {
    // A link of `rate` bytes a millisecond with a round trip of 2 ms.
    auto took = [](std::size_t bytes, double rate) { return 2 + (long long)(double(bytes) / rate); };
    auto steady = [&](desktop::LinkSpeed& link, double rate, int pictures) {
        for (int i = 0; i < pictures; ++i) link.measure(link.budget(), took(link.budget(), rate));
    };
    // Before any answer, a tenth of a second at 100 KB/s.
    desktop::LinkSpeed link;
    EXPECT_EQ(link.budget(), desktop::LinkSpeed::firstBudget);
    link.measure(50, 2);  // the round trip
    steady(link, 100, 10);
    EXPECT_NEAR(double(link.budget()), 7000, 700) << "100 KB/s";
    // A picture through the burst after a pause (at once), then small ones at once: a
    // quarter more at most.
    link.measure(link.budget(), 2);
    EXPECT_LE(link.budget(), 7000 * 1.25 * 1.1);
    for (int i = 0; i < 20; ++i) link.measure(1500, 2);
    EXPECT_LE(link.budget(), 7000 * 1.25 * 1.1) << "small pictures raised it";
    steady(link, 100, 3);
    EXPECT_NEAR(double(link.budget()), 7000, 700) << "back to 100 KB/s";
    // Slower: believed within a few pictures.
    steady(link, 50, 3);
    EXPECT_NEAR(double(link.budget()), 3500, 350) << "50 KB/s";
    // A fast terminal, every answer at once: as large as a whole picture of 160x60 cells
    // in 24-bit colour within a few pictures.
    desktop::LinkSpeed fast;
    fast.measure(50, 1);
    for (int i = 0; i < 8; ++i) fast.measure(fast.budget(), 1);
    EXPECT_GE(fast.budget(), 300000u);
    // The same with pictures drawn coarse (10 KB, whatever the budget): the budget grows
    // to what such pictures show (10 KB in 10 ms at least), and the pictures carried at
    // once say the next may be finer (and larger, to show more); a small one at once, or
    // one at 50 KB/s, does not.
    desktop::LinkSpeed coarse;
    coarse.measure(50, 1);
    for (int i = 0; i < 8; ++i) coarse.measure(10000, 1);
    EXPECT_GE(coarse.budget(), 70000u);
    EXPECT_TRUE(coarse.roomy());
    coarse.measure(2000, 1);
    EXPECT_FALSE(coarse.roomy()) << "2 KB at once";
    EXPECT_FALSE(link.roomy()) << "at 50 KB/s";
}

TEST(TerminalPainter, KittyPlacesTheNewImageBeforeDeletingTheOld) {
    desktop::TerminalDrawing drawing;
    drawing.mode = PixelMode::kitty;
    drawing.sentWidth = 640;
    drawing.sentHeight = 480;
    desktop::TerminalPainter painter(drawing);
    painter.resize({120, 45, 9, 18});
    std::string first, second, third;
    painter.paint(graphics(1), first);
    painter.paint(graphics(2), second);
    painter.paint(graphics(3), third);
    EXPECT_EQ(count(first, "a=d"), 0u) << "nothing to delete yet";
    EXPECT_LT(first.find("\x1b[?25l"), first.find("a=T")) << "the cursor shows over the image";
    for (const std::string* out : {&first, &second, &third}) {
        EXPECT_EQ(out->find("\x1b[?25h"), std::string::npos) << "the cursor shows over the image";
        EXPECT_EQ(out->find("d=A"), std::string::npos) << "all images deleted";
        EXPECT_EQ(out->find("\x1b[?2026h"), std::string::npos) << "a synchronised update around an image";
    }
    std::size_t placed = second.find("a=T,i=2,");
    std::size_t deleted = second.find("a=d,d=I,i=1,");
    ASSERT_NE(placed, std::string::npos);
    ASSERT_NE(deleted, std::string::npos);
    EXPECT_LT(placed, deleted);
    EXPECT_LT(third.find("a=T,i=1,"), third.find("a=d,d=I,i=2,"));
    // No more pixels than asked for, scaled by the terminal to 4:3 over the cells.
    std::size_t s = first.find(",s="), v = first.find(",v=");
    ASSERT_NE(s, std::string::npos);
    EXPECT_LE(std::stoi(first.substr(s + 3)), 640);
    EXPECT_LE(std::stoi(first.substr(v + 3)), 480);
}

TEST(TerminalPainter, ImagesAndSymbolsStayWithinTheirBounds) {
    struct Case {
        const char* name;
        PixelMode mode;
        desktop::TerminalSize size;
        int largestWidth, largestHeight;
        int maxColumns, maxRows;
    };
    const Case cases[] = {
        // xterm's 1000x1000 in a terminal of 2000x1000 pixels.
        {"sixels in a large xterm", PixelMode::sixels, {200, 50, 10, 20}, 1000, 1000, 100, 50},
        {"symbols in a huge terminal", PixelMode::symbols, {32767, 16383, 10, 20}, 0, 0, 320, 240},
        {"kitty in a huge terminal", PixelMode::kitty, {4000, 2000, 10, 20}, 0, 0, 320, 240},
    };
    for (const Case& c : cases) {
        desktop::TerminalDrawing drawing;
        drawing.mode = c.mode;
        drawing.largestWidth = c.largestWidth;
        drawing.largestHeight = c.largestHeight;
        desktop::TerminalPainter painter(drawing);
        painter.resize(c.size);
        desktop::CellBox box = painter.pictureBox();
        EXPECT_LE(box.width, c.maxColumns) << c.name;
        EXPECT_LE(box.height, c.maxRows) << c.name;
        if (c.largestWidth) {
            EXPECT_LE(box.width * c.size.cellWidth, c.largestWidth) << c.name;
            EXPECT_LE(box.height * c.size.cellHeight, c.largestHeight) << c.name;
        }
        // Centred.
        EXPECT_NEAR(box.left * 2 + box.width, c.size.columns, 1) << c.name;
        if (c.mode == PixelMode::symbols) {
            std::string out;
            painter.paint(graphics(1), out);
            EXPECT_LT(out.size(), 4u << 20) << c.name;
        }
    }
}

}  // namespace
