// terminal_query.cpp: the terminal's replies, and the drawing chosen from them.
#include "desktop/terminal_query.h"

#include <algorithm>
#include <cstdlib>

namespace desktop {
namespace {

constexpr char escape = '\x1b';
// A reply longer than this is no reply (XTVERSION's is about 20 bytes).
constexpr std::size_t longestReply = 256;

// The largest image worth sending: the show's pictures are 320x200 (or a 640x400 text
// screen), at 4:3 no detail is gained beyond four pixels a side per source pixel.
constexpr int largestImageWidth = 1280, largestImageHeight = 960;
// Sixels where the terminal does not say what it takes: what xterm shows by default.
constexpr int safeSixelWidth = 1000, safeSixelHeight = 750;
// Kitty scales an image to its cells itself: the picture goes as whole multiples of its
// own pixels within this (desktop/terminal_kitty.h), twice the source, which stays sharp
// where kitty scales linearly and compresses to a fraction of four times the source.
constexpr int kittyImageWidth = 640, kittyImageHeight = 480;

// The numbers of a parameter string "1;2;3" (an empty one is 0).
std::vector<int> numbers(std::string_view text) {
    std::vector<int> values;
    int value = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            value = std::min(value * 10 + (c - '0'), 1000000);
        } else if (c == ';') {
            values.push_back(value);
            value = 0;
        }
    }
    values.push_back(value);
    return values;
}

enum class Parse { reply, notReply, incomplete };

// The sequence at the start of `text` (which starts with ESC): a reply (taken into
// `replies`, its length in `length`), something else, or cut off.
Parse parseOne(std::string_view text, std::size_t& length, TerminalReplies& replies, int& deviceAttributes) {
    if (text.size() < 2) return Parse::incomplete;
    char kind = text[1];
    if (kind == '[') {
        // CSI: parameters 0x30-0x3F, intermediates 0x20-0x2F, a final 0x40-0x7E.
        std::size_t i = 2;
        while (i < text.size() && text[i] >= 0x20 && text[i] <= 0x3F) ++i;
        if (i == text.size()) return text.size() > longestReply ? Parse::notReply : Parse::incomplete;
        char final = text[i];
        if (final < 0x40 || final > 0x7E) return Parse::notReply;
        std::string_view parameters = text.substr(2, i - 2);
        length = i + 1;
        if (final == 'c' && !parameters.empty() && parameters[0] == '?') {
            replies.answered = true;
            replies.attributes = numbers(parameters.substr(1));
            ++deviceAttributes;
            return Parse::reply;
        }
        if (final == 'S' && !parameters.empty() && parameters[0] == '?') {
            std::vector<int> values = numbers(parameters.substr(1));
            if (values.size() >= 3 && values[0] == 1 && values[1] == 0) replies.colourRegisters = values[2];
            if (values.size() >= 4 && values[0] == 2 && values[1] == 0) {
                replies.graphicsWidth = values[2];
                replies.graphicsHeight = values[3];
            }
            return Parse::reply;
        }
        if (final == 't' && !parameters.empty() && parameters[0] == '6') {
            std::vector<int> values = numbers(parameters);
            if (values.size() == 3 && plausibleCellSize(values[2], values[1])) {
                replies.cellHeight = values[1];
                replies.cellWidth = values[2];
            }
            return Parse::reply;
        }
        if (final == 'n' && (parameters == "0" || parameters == "3")) return Parse::reply;
        return Parse::notReply;  // a key: an arrow, a function key
    }
    if (kind == 'P' || kind == '_') {
        // DCS and APC, up to the string terminator ESC backslash.
        std::size_t end = text.find("\x1b\\", 2);
        if (end == std::string_view::npos) {
            std::size_t inner = text.find(escape, 2);
            if (inner != std::string_view::npos && inner + 1 < text.size()) return Parse::notReply;
            return text.size() > longestReply ? Parse::notReply : Parse::incomplete;
        }
        // An escape inside that does not end the string: it was keys (Alt+P, Alt+_).
        std::size_t inner = text.find(escape, 2);
        if (inner < end) return Parse::notReply;
        std::string_view body = text.substr(2, end - 2);
        length = end + 2;
        if (kind == 'P' && body.substr(0, 2) == ">|") replies.version = std::string(body.substr(2));
        if (kind == '_' && body.substr(0, 1) == "G" && body.find("i=31") != std::string_view::npos &&
            body.find(";OK") != std::string_view::npos)
            replies.kittyGraphics = true;
        return Parse::reply;
    }
    return Parse::notReply;
}

bool startsWith(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

}  // namespace

bool plausibleCellSize(int width, int height) {
    return width >= 2 && width <= largestCellWidth && height >= 2 && height <= largestCellHeight;
}

bool TerminalReplies::hasAttribute(int attribute) const {
    // The first number is the terminal's class, not one of its attributes.
    return attributes.size() > 1 && std::find(attributes.begin() + 1, attributes.end(), attribute) != attributes.end();
}

ReplyReader::Taken ReplyReader::take(std::string_view bytes, TerminalReplies& replies) {
    Taken taken;
    held_.append(bytes.data(), bytes.size());
    std::string_view text = held_;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != escape) {
            taken.key = true;
            ++i;
            continue;
        }
        std::size_t length = 0;
        Parse parse = parseOne(text.substr(i), length, replies, taken.deviceAttributes);
        if (parse == Parse::incomplete) break;
        if (parse == Parse::reply) {
            i += length;
        } else {
            taken.key = true;
            ++i;
        }
    }
    held_.erase(0, i);
    return taken;
}

bool ReplyReader::holdingReply() const {
    std::string_view held = held_;
    if (held.size() < 3 || held[0] != escape) return false;
    if (held[1] == '[') {
        if (held[2] == '?' || held[2] == '>') return true;
        // The cell size's "6;": a key's CSI 6 is "6~" or "6;5~", in one piece.
        return held.size() >= 4 && held[2] == '6' && held[3] == ';' && held.find('~') == std::string_view::npos;
    }
    if (held[1] == 'P') return held[2] == '>' || held[2] == '1' || held[2] == '0';
    if (held[1] == '_') return held[2] == 'G';
    return false;
}

ReplyReader::Taken ReplyReader::expire() {
    Taken taken;
    taken.key = !held_.empty();
    held_.clear();
    return taken;
}

TerminalEnvironment environmentFrom(const char* const* environment, const char* codeset) {
    TerminalEnvironment found;
    auto variable = [&](std::string_view name) -> const char* {
        for (const char* const* entry = environment; entry && *entry; ++entry) {
            std::string_view text = *entry;
            if (text.size() > name.size() && text.substr(0, name.size()) == name && text[name.size()] == '=')
                return *entry + name.size() + 1;
        }
        return nullptr;
    };
    const char* term = variable("TERM");
    std::string_view termName = term ? term : "";
    // TERM names the innermost (screen run inside tmux keeps tmux's TMUX), and tmux's own
    // TERM may be screen's: screen's TERM with STY is screen, TMUX or a TERM of tmux is tmux.
    bool screenTerm = startsWith(termName, "screen");
    if (screenTerm && variable("STY"))
        found.multiplexer = TerminalEnvironment::Multiplexer::screen;
    else if (variable("TMUX") || startsWith(termName, "tmux"))
        found.multiplexer = TerminalEnvironment::Multiplexer::tmux;
    else if (variable("STY") || screenTerm)
        found.multiplexer = TerminalEnvironment::Multiplexer::screen;
    found.screenSession = variable("STY") != nullptr;
    // nl_langinfo's name for UTF-8 ("UTF-8"; "utf8" in some C libraries).
    std::string set = codeset ? codeset : "";
    for (char& c : set) c = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    set.erase(std::remove(set.begin(), set.end(), '-'), set.end());
    found.utf8 = set == "UTF8";
    const char* noColour = variable("NO_COLOR");
    found.noColour = noColour && *noColour;
    return found;
}

bool drawsSextants(std::string_view name) {
    // The name as XTVERSION gives it ("kitty(0.26.5)", "foot(1.13.1)", "WezTerm 20230712")
    // or as TERM does ("xterm-kitty", "foot", "wezterm").
    std::string lower(name);
    for (char& c : lower) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (std::string_view known : {"kitty", "foot", "wezterm", "contour", "konsole", "ghostty"})
        if (startsWith(lower, known) || lower == std::string("xterm-") + std::string(known)) return true;
    return false;
}

TerminalDrawing chooseDrawing(const host::Options& options, const TerminalReplies& replies,
                              const TerminalEnvironment& environment) {
    TerminalDrawing drawing;
    bool trueColour = environment.trueColour;
    bool sextants = environment.sextants;
    if (replies.answered) {
        std::string name = replies.version.empty() ? "the terminal" : replies.version;
        drawing.paced = true;
        if (replies.kittyGraphics) {
            drawing.mode = PixelMode::kitty;
            drawing.reason = name + " answers the kitty graphics query";
        } else if (replies.hasAttribute(4)) {
            drawing.mode = PixelMode::sixels;
            drawing.reason = name + " has sixels (device attribute 4)";
        } else {
            drawing.mode = PixelMode::symbols;
            drawing.reason = name + " has neither kitty graphics nor sixels";
        }
        // Terminals that take 24-bit colours whatever TERM says.
        for (std::string_view direct : {"XTerm(", "kitty(", "foot(", "WezTerm", "mlterm", "contour", "Konsole"})
            if (startsWith(replies.version, direct)) trueColour = true;
        // Behind tmux or screen the terminal outside is not known: no sextants.
        if (!replies.version.empty()) sextants = drawsSextants(replies.version);
    } else {
        drawing.mode = environment.kitty ? PixelMode::kitty : environment.sixels ? PixelMode::sixels : PixelMode::symbols;
        drawing.reason = "no reply from the terminal: its environment";
    }
    drawing.depth = trueColour ? ColourDepth::trueColour : ColourDepth::indexed256;
    drawing.symbols = sextants ? SymbolSet::sextants : SymbolSet::quadrants;

    PixelMode best = drawing.mode;
    switch (options.terminalMode) {
        case host::TerminalMode::symbols: drawing.mode = PixelMode::symbols; break;
        case host::TerminalMode::sixels: drawing.mode = PixelMode::sixels; break;
        case host::TerminalMode::kitty: drawing.mode = PixelMode::kitty; break;
        case host::TerminalMode::automatic: break;
    }
    // A mode the terminal said it lacks (it answered, but not for that mode) draws
    // nothing there, or raw text: the best one it has instead, said in one line. A
    // terminal that answered nothing is taken at the option's word.
    bool saidItLacks = replies.answered && ((drawing.mode == PixelMode::kitty && !replies.kittyGraphics) ||
                                            (drawing.mode == PixelMode::sixels && !replies.hasAttribute(4)));
    if (saidItLacks) {
        std::string name = replies.version.empty() ? "the terminal" : replies.version;
        const char* asked = drawing.mode == PixelMode::kitty ? "kitty" : "sixels";
        const char* why = drawing.mode == PixelMode::kitty ? " did not answer the kitty graphics query"
                                                           : " has no sixels (no device attribute 4)";
        const char* instead = best == PixelMode::kitty ? "kitty" : best == PixelMode::sixels ? "sixels" : "symbols";
        drawing.lacking = true;
        if (options.terminalStrict) {
            drawing.notice = std::string("--terminal-mode ") + asked + ": " + name + why +
                             " (--terminal-strict: not drawn in " + instead + " instead)";
        } else {
            drawing.notice = std::string("--terminal-mode ") + asked + ": " + name + why + "; drawn in " + instead +
                             " instead";
            drawing.mode = best;
        }
        drawing.reason += "; " + drawing.notice;
    }
    if (environment.noColour) {
        // NO_COLOR: no colour added where none is asked for on the command line.
        drawing.depth = drawing.imageDepth = ColourDepth::monochrome;
        drawing.reason += "; NO_COLOR: no colours";
    }
    if (options.terminalColours == host::TerminalColours::indexed256)
        drawing.depth = drawing.imageDepth = ColourDepth::indexed256;
    if (options.terminalColours == host::TerminalColours::trueColour)
        drawing.depth = drawing.imageDepth = ColourDepth::trueColour;
    switch (options.terminalSymbols) {
        case host::TerminalSymbols::halves: drawing.symbols = SymbolSet::halves; break;
        case host::TerminalSymbols::quadrants: drawing.symbols = SymbolSet::quadrants; break;
        case host::TerminalSymbols::sextants: drawing.symbols = SymbolSet::sextants; break;
        case host::TerminalSymbols::automatic: break;
    }
    // Whether GNU screen is the innermost, the terminal that answered: screen answers no
    // XTVERSION, tmux does ("tmux 3.3a"), and so does a terminal started from one of
    // screen's windows. STY says screen is around whatever TERM a screenrc gave its
    // windows ("term xterm-256color"), also with tmux's TMUX inherited; TERM alone says
    // so where STY does not come (over ssh).
    bool behindScreen = environment.multiplexer == TerminalEnvironment::Multiplexer::screen;
    if (replies.answered && environment.screenSession) {
        std::string lower = replies.version;
        for (char& c : lower) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        behindScreen = replies.version.empty() || startsWith(lower, "screen");
    }
    if (behindScreen) {
        drawing.paintClears = true;
        drawing.reason += "; behind GNU screen: clears painted, 256 colours at most";
        // GNU screen 4 has no 24-bit colours: it reads "38;2;R;G;B" as five colours of
        // its own (a picture in the 8 basic colours, its blacks the terminal's
        // background). COLORTERM is no word of screen's: it is the terminal's outside,
        // passed on to screen's windows. 256, unless the command line asks for 24-bit.
        if (drawing.depth == ColourDepth::trueColour && options.terminalColours == host::TerminalColours::automatic)
            drawing.depth = ColourDepth::indexed256;
    }
    if (!environment.utf8) {
        // Block symbols are not ASCII: the picture in ASCII's own shapes, the text
        // screen's characters as near as ASCII comes.
        drawing.ascii = true;
        drawing.symbols = SymbolSet::ascii;
        drawing.reason += "; the locale's characters are not UTF-8: ASCII only";
    }
    if (drawing.mode == PixelMode::sixels) {
        bool told = replies.graphicsWidth > 0 && replies.graphicsHeight > 0;
        drawing.largestWidth = std::min(told ? replies.graphicsWidth : safeSixelWidth, largestImageWidth);
        drawing.largestHeight = std::min(told ? replies.graphicsHeight : safeSixelHeight, largestImageHeight);
    } else if (drawing.mode == PixelMode::kitty) {
        drawing.sentWidth = kittyImageWidth;
        drawing.sentHeight = kittyImageHeight;
    }
    return drawing;
}

}  // namespace desktop
