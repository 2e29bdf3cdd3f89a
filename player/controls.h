// controls.h: the player's controls, the same in the window and on the page: pause,
// step, seeks by five seconds and by scene, the screenshot, the on-screen information
// and help. The backends map their keys and buttons to a Control; what a control does
// to the machine, the texts on screen and the overlay they are drawn in live here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/emulated/emulator.h"
#include "platform/emulated/player_clock.h"
#include "platform/emulated/render.h"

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
};

// The player's keys: for each control its name (as the page calls it), whether its
// key repeats while held down (the others act once per press), and its keys, named as
// a web page's KeyboardEvent.key names them; the window translates the names to its
// own keys. None of them is a keystroke of the show. A new key is added here (and to
// helpLines).
struct PlayerKey {
    Control control;
    const char* name;
    bool repeats;
    std::vector<std::string> keys;
};
const std::vector<PlayerKey>& playerKeys();

constexpr std::int64_t seekStepTicks = 5 * pc::ticksPerSecond;

// Does what a control does to the machine (pause, step, the seeks), from the picture on
// screen; the others are the backend's to handle. Thread-safe, like the machine's.
void applyControl(Control control, const pc::ScanOut& shown);

// The show's clock as "1:05.32".
std::string clockText(std::int64_t ticks);

// The on-screen information on the picture on screen: scene, clock, refresh, state.
std::vector<std::string> infoLines(const pc::ScanOut& shown);
// The keys, one per line.
const std::vector<std::string>& helpLines();
// What the overlay shows: the information (when `info`), the help (when `help`) and a
// passing word (when not empty), a blank line between each.
std::vector<std::string> overlayLines(const pc::ScanOut& shown, bool info, bool help, const std::string& message);

// The screenshot's file name: the clock and the scene of the picture,
// "nocturn-0m20.31s-scroller.png".
std::string screenshotName(const pc::ScanOut& shown);

// Lines of text in the text screen's 8x16 font, light on a translucent black box with
// a margin of 4 pixels: 0xAARRGGBB pixels, to be drawn over the picture at a whole
// multiple of their size. The first line is the title, in yellow.
void renderOverlay(const std::vector<std::string>& lines, pc::RgbImage& image);

}  // namespace player
