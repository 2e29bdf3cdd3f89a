// controls.h: the player's controls, the same in the window and on the page: pause,
// step, seeks by five seconds and by scene, the screenshot, the on-screen information
// and help. The backends map their keys and buttons to a Control; what a control does
// to the machine, the texts on screen and the overlay they are drawn in live here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/emulator.h"
#include "pc/render.h"
#include "timeline/player_clock.h"

namespace player {

// The numbers are the page's too (web/page.js takes them from playerKeys).
enum class Control {
    none = 0,
    pause = 1,          // pause / resume
    step = 2,           // paused: one refresh on
    back = 3,           // 5 seconds back
    forward = 4,        // 5 seconds on
    previousScene = 5,  // the first frame of the scene before
    nextScene = 6,      // the first frame of the next scene
    screenshot = 7,
    info = 8,           // the on-screen information on or off
    help = 9,           // the list of keys on or off
    backShort = 10,     // 1 second back
    forwardShort = 11,  // 1 second on
    backLong = 12,      // 30 seconds back
    forwardLong = 13,   // 30 seconds on
    screenshotExact = 14,  // the picture at its own size, 320x200
};

// The player's keys: for each control its name (as the page calls it), whether its
// key repeats while held down (the others act once per press), and its keys, named as
// a web page's KeyboardEvent.key names them, with "Shift+" or "Control+" before a key
// that needs that modifier; the window translates the names to its own keys. None of
// them is a keystroke of the show. A new key is added here (and to keyHelp).
struct PlayerKey {
    Control control;
    const char* name;
    bool repeats;
    std::vector<std::string> keys;
};
const std::vector<PlayerKey>& playerKeys();

constexpr std::int64_t seekStepTicks = 5 * pc::ticksPerSecond;
constexpr std::int64_t seekShortTicks = pc::ticksPerSecond;
constexpr std::int64_t seekLongTicks = 30 * pc::ticksPerSecond;

// The seeks by time: a control's move of the clock in dot clocks (0: not such a seek).
std::int64_t seekTicksOf(Control control);

// Does what a control does to the machine (pause, step, the seeks), from the picture on
// screen; the others are the backend's to handle. Thread-safe, like the machine's.
void applyControl(Control control, const pc::ScanOut& shown);

// The show's clock as "1:05.32".
std::string clockText(std::int64_t ticks);

// The on-screen information on the picture on screen: the scene ("7/17 scroller"),
// the clock against the whole show's length ("0:20.84 / 1:09.10"), playing or paused
// and the seed.
std::vector<std::string> infoLines(const pc::ScanOut& shown);

// One row of the keys as the help over the picture, --help and the manual list them:
// the keys, what they do, and where they are (the page leaves F11 and Esc to the
// browser).
enum class KeyPlace { both, window, page };
struct KeyHelp {
    const char* keys;
    const char* what;
    KeyPlace place;
};
// The last row is the show's own key.
const std::vector<KeyHelp>& keyHelp();
// The keys, one per line, as the window (page false) or the page lists them.
std::vector<std::string> helpLines(bool page = false);
// What the overlay shows: the information (when `info`), the help (when `help`, the
// page's when `page`) and a passing message (when not empty), a blank line between each.
std::vector<std::string> overlayLines(const pc::ScanOut& shown, bool info, bool help,
                                      const std::vector<std::string>& message, bool page = false);

// The hint at the foot of the credits the window keeps up after the show's end: how
// to go back into the show and how to close.
std::vector<std::string> endHintLines();

// The screenshot's file name: the clock and the scene of the picture,
// "nocturn-0m20.31s-scroller.png".
std::string screenshotName(const pc::ScanOut& shown);

// Lines of text in the text screen's 8x16 font, light on a black box with a margin of
// 4 pixels: 0xAARRGGBB pixels, to be drawn over the picture at a whole multiple of
// their size. The first line is the title, in yellow. The box is translucent over the
// graphics and opaque over a text screen (opaque), whose letters would garble it.
void renderOverlay(const std::vector<std::string>& lines, pc::RgbImage& image, bool opaque = false);

}  // namespace player
