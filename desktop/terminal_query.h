// terminal_query.h: what a terminal says about itself, and what the show draws with
// there. Before the show the terminal is asked (its primary device attributes, its
// name and version, whether it takes kitty graphics, its cell size, the largest sixel
// image it shows); the replies, the environment (as Chafa's terminal database reads
// it) and the options decide the drawing. While the show plays, the same reader keeps
// the replies to the pacing question (desktop/terminal.cpp) apart from the keys.
//
// No terminal is touched here: the bytes come in and the decision goes out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/options.h"
#include "desktop/terminal_picture.h"
#include "desktop/terminal_screen.h"

namespace desktop {

// The questions, the primary device attributes (DA1) last: every terminal answers
// that one, and answers in order, so its reply says that no other is coming.
//   ESC [ > 0 q          XTVERSION: the terminal's name and version
//   ESC _ G ... ESC \    a kitty graphics query of a 1x1 image (answered only by terminals that have them)
//   ESC [ 16 t           the cell's size in pixels
//   ESC [ ? 2 ; 4 ; 0 S  XTSMGRAPHICS: the largest sixel image shown
//   ESC [ ? 1 ; 1 ; 0 S  XTSMGRAPHICS: the sixel colour registers
//   ESC [ c              DA1
// Behind tmux or GNU screen the kitty query is left out: both take an APC string for
// the window's title (and neither passes kitty's images on).
constexpr char terminalQueries[] =
    "\x1b[>0q\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[16t\x1b[?2;4;0S\x1b[?1;1;0S\x1b[c";
constexpr char multiplexerQueries[] = "\x1b[>0q\x1b[16t\x1b[?2;4;0S\x1b[?1;1;0S\x1b[c";
// Asked after each picture: the reply comes once the terminal has taken everything
// sent before it.
constexpr char pacingQuery[] = "\x1b[c";

// What the terminal answered (zeros and empty for what it did not).
struct TerminalReplies {
    bool answered = false;        // the DA1 reply came
    std::vector<int> attributes;  // DA1's, the first one being the terminal's class
    std::string version;          // XTVERSION's text, such as "XTerm(379)"
    bool kittyGraphics = false;   // the kitty query was answered OK
    int cellWidth = 0, cellHeight = 0;
    int graphicsWidth = 0, graphicsHeight = 0;  // the largest sixel image, in pixels
    int colourRegisters = 0;

    bool hasAttribute(int attribute) const;
};

// Whether a cell of `width` x `height` pixels is one a real terminal can have (a font
// of 2 to 256 pixels wide and 2 to 512 tall); a size beyond is not believed.
constexpr int largestCellWidth = 256, largestCellHeight = 512;
bool plausibleCellSize(int width, int height);

// What comes from the terminal, read in pieces: the replies are taken out (into
// `replies`, each DA1 reply counted), anything else is the user's. A reply cut off at
// the end of a piece is kept for the next one.
class ReplyReader {
public:
    struct Taken {
        bool key = false;          // bytes that are no reply came
        int deviceAttributes = 0;  // DA1 replies
    };
    Taken take(std::string_view bytes, TerminalReplies& replies);
    // Whether the start of a reply is held, waiting for the rest.
    bool holding() const { return !held_.empty(); }
    // Whether what is held can only be the start of a reply (CSI ? or >, a DCS, an APC
    // with a kitty reply's G, a CSI 6 ; of the cell size), not keys: it is kept however
    // long its end takes (over SSH half a second is common).
    bool holdingReply() const;
    // Nothing more came for a while: what is held was a key after all (Escape, Alt+[).
    Taken expire();

private:
    std::string held_;
};

// What the terminal is, from the environment: what Chafa's database finds for TERM and
// the variables terminals set of their own (desktop/terminal.cpp fills it in).
struct TerminalEnvironment {
    bool kitty = false;
    bool sixels = false;
    bool trueColour = false;
    bool sextants = false;  // a terminal that draws the block sextants itself
    // Behind a multiplexer (TMUX, STY or a TERM of tmux or screen).
    enum class Multiplexer { none, tmux, screen } multiplexer = Multiplexer::none;
    // STY is set: a GNU screen is around the program, the innermost or not (a tmux or
    // a terminal started in one of screen's windows keeps it).
    bool screenSession = false;
    bool utf8 = true;       // the locale's character set is UTF-8
    bool noColour = false;  // NO_COLOR is set and not empty
};

// What the environment says of the terminal (as `environ` holds it): the multiplexer,
// the locale's character set (`codeset`, as nl_langinfo gives it), NO_COLOR. Chafa's
// findings (kitty, sixels, 24-bit) are desktop/terminal.cpp's to fill in.
TerminalEnvironment environmentFrom(const char* const* environment, const char* codeset);

// How the show is drawn in the terminal, and why.
struct TerminalDrawing {
    PixelMode mode = PixelMode::symbols;
    ColourDepth depth = ColourDepth::indexed256;       // the text screen and the symbols
    ColourDepth imageDepth = ColourDepth::trueColour;  // sixel and kitty images
    SymbolSet symbols = SymbolSet::quadrants;
    // The largest image shown, in pixels (the picture is fitted inside it, centred;
    // 0: the terminal's size alone bounds it).
    int largestWidth = 0, largestHeight = 0;
    // The most pixels an image is sent with (0: as many as it is shown with): kitty
    // scales an image to the cells it covers itself.
    int sentWidth = 0, sentHeight = 0;
    // Each picture is followed by the pacing question, and the next one waits for its reply.
    bool paced = false;
    // Only text the terminal shows whatever its character set: ASCII (a locale that
    // is not UTF-8).
    bool ascii = false;
    // The terminal erases to its own background whatever colour is set, and has no
    // alternate screen of its own (GNU screen): a clear paints the cells black itself,
    // and the screen is cleared before the console's text.
    bool paintClears = false;
    std::string reason;
    // A mode asked for that the terminal said it lacks: one line saying so, and the
    // best mode it has is drawn instead (`lacking`: asked strictly, the show does not
    // start).
    std::string notice;
    bool lacking = false;
};

// The terminals known to draw the block sextants themselves, whatever the font, by
// the name XTVERSION gives (or the environment's TERM).
bool drawsSextants(std::string_view name);

// The decision: the options first, then the replies, then the environment.
TerminalDrawing chooseDrawing(const host::Options& options, const TerminalReplies& replies,
                              const TerminalEnvironment& environment);

}  // namespace desktop
