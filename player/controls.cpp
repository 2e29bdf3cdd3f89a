// controls.cpp: what the player's controls do, and what they show.
#include "player/controls.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <mutex>

#include "capture/scenes.h"
#include "pc/textfont.h"

namespace player {
namespace {

// The scene of a picture; once the show has seen a keystroke, the farewell (whose
// fade still shows the graphics picture the keystroke ended).
int shownScene(const pc::ScanOut& shown) {
    // The key's time is compared with this picture's own scan-out time, so after a seek back to
    // before the keystroke the picture counts as its own scene again. A key at exactly the
    // picture's tick already makes it the farewell.
    std::optional<std::int64_t> key = timeline::keystrokeSeen();
    if (key && *key <= pc::scanOutTime(shown.refresh)) return capture::farewellScene;
    return capture::sceneIndex(shown.mode, shown.presents);
}

// A scene seek not yet shown on screen: repeated presses go on from it, not from the
// picture that is still up while the replay runs (or until its picture is taken).
std::mutex sceneLock;
// Both values are read and written under sceneLock. -1 means no scene seek is outstanding;
// pendingSeek holds the timeline's count of seeks asked just after the seek for pendingScene.
int pendingScene = -1;
std::int64_t pendingSeek = 0;

// Whether a scene is a place a scene seek lands in: one that shows more than a frame
// (a scene of one frame, or none, goes with the scene after it, which it introduces).
bool landsIn(int scene) {
    return scene <= capture::startUpScene || scene >= capture::farewellScene || capture::scenePresents(scene) > 1;
}

// Steps forward only, and ends at the latest at farewellScene, which landsIn accepts. If scene 4
// shows one frame and scene 5 many, 4 gives 5 and 5 stays 5.
int landingOf(int scene) {
    while (!landsIn(scene)) ++scene;
    return scene;
}

// Page Up later than this into a scene goes to its start, sooner to the scene before.
constexpr std::int64_t sceneStartUs = 1000000;

// Picks a target scene from the current one and asks the timeline for it. The lock is held
// throughout, so the target and its seek number stay a matching pair when controls come from
// several threads.
void seekScene(int direction, const pc::ScanOut& shown) {
    std::lock_guard<std::mutex> hold(sceneLock);
    // The remembered target counts only while the picture on screen predates that seek and no
    // other seek has been asked since. Two quick presses of Page Down thus move two landing scenes
    // on, although the picture has not changed between them.
    bool pending = pendingScene >= 0 && shown.seeks < pendingSeek && pendingSeek == timeline::seeksAsked();
    int current = pending ? pendingScene : landingOf(shownScene(shown));
    // Clamping keeps the target between the start-up and farewell scenes, and landsIn accepts
    // both, so the loop that skips one-frame scenes in the direction of travel must end.
    int target;
    std::int64_t intoScene = pc::ticksToMicroseconds(pc::scanOutTime(shown.refresh)) -
                             capture::sceneStartMicroseconds(current);
    // From the farewell, going back looks the scene up again as if the picture were still in
    // graphics mode, since by then the mode may be text. Elsewhere, 1.2 s into a scene Page Up
    // returns to its start, while at 0.4 s, or with a seek pending, it goes to the scene before.
    if (current == capture::farewellScene && direction < 0)
        target = landingOf(capture::sceneIndex(0x13, shown.presents));  // the scene the farewell ended
    else if (!pending && direction < 0 && current > capture::startUpScene && current < capture::farewellScene &&
             intoScene >= sceneStartUs)
        target = current;  // back to the start of the scene on screen
    else
        target = std::clamp(current + direction, capture::startUpScene, capture::farewellScene);
    while (!landsIn(target)) target += direction;
    pendingScene = target;
    if (target <= capture::startUpScene)
        timeline::seekTo(0);
    else if (target >= capture::farewellScene)
        timeline::seekTo(std::numeric_limits<std::int64_t>::max() / 2);  // the end, keeping a keystroke
    else
        timeline::seekToPresent(capture::sceneFirstPresent(target));
    // Read after the seek has been asked, so that the number includes it; an earlier reading would
    // make the next press take this seek for somebody else's.
    pendingSeek = timeline::seeksAsked();
}

}  // namespace

// The table is built once, on the first call, and lives to the program's end, so callers may keep
// the reference.
const std::vector<PlayerKey>& playerKeys() {
    static const std::vector<PlayerKey> keys = {
        {Control::pause, "pause", false, {" ", "Pause", "F8"}},
        {Control::step, "step", true, {"F9"}},
        {Control::back, "back", true, {"ArrowLeft"}},
        {Control::forward, "forward", true, {"ArrowRight"}},
        {Control::backShort, "backShort", true, {"Shift+ArrowLeft"}},
        {Control::forwardShort, "forwardShort", true, {"Shift+ArrowRight"}},
        {Control::backLong, "backLong", true, {"Control+ArrowLeft"}},
        {Control::forwardLong, "forwardLong", true, {"Control+ArrowRight"}},
        {Control::previousScene, "previousScene", false, {"PageUp"}},
        {Control::nextScene, "nextScene", false, {"PageDown"}},
        {Control::screenshot, "screenshot", false, {"F4"}},
        {Control::screenshotExact, "screenshotExact", false, {"Shift+F4"}},
        {Control::info, "info", false, {"F2"}},
        {Control::help, "help", false, {"F1"}},
    };
    return keys;
}

void applyControl(Control control, const pc::ScanOut& shown) {
    switch (control) {
        case Control::pause:
            timeline::setPaused(!timeline::paused());
            break;
        case Control::step:
            timeline::stepRefresh();
            break;
        case Control::back:
        case Control::forward:
        case Control::backShort:
        case Control::forwardShort:
        case Control::backLong:
        case Control::forwardLong: {
            // A seek by time cancels the remembered scene, so the next scene key starts from the
            // picture on screen. Sharing seekScene's lock keeps the two kinds of seek from
            // interleaving.
            std::lock_guard<std::mutex> hold(sceneLock);
            pendingScene = -1;
            timeline::seekBy(seekTicksOf(control));
            break;
        }
        case Control::previousScene:
            seekScene(-1, shown);
            break;
        case Control::nextScene:
            seekScene(+1, shown);
            break;
        default:
            break;
    }
}

std::int64_t seekTicksOf(Control control) {
    switch (control) {
        case Control::back: return -seekStepTicks;
        case Control::forward: return seekStepTicks;
        case Control::backShort: return -seekShortTicks;
        case Control::forwardShort: return seekShortTicks;
        case Control::backLong: return -seekLongTicks;
        case Control::forwardLong: return seekLongTicks;
        default: return 0;
    }
}

std::string clockText(std::int64_t ticks) {
    // Negative times show as zero, and fractions of a hundredth are dropped, not rounded. 6532
    // hundredths give 1 minute, 65 % 60 = 5 seconds and 32: "1:05.32". Minutes run on past 59, as
    // there is no hours field.
    std::int64_t centis = std::max<std::int64_t>(ticks, 0) / (pc::ticksPerSecond / 100);
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d.%02d", int(centis / 6000), int(centis / 100 % 60), int(centis % 100));
    return text;
}

std::vector<std::string> infoLines(const pc::ScanOut& shown) {
    int scene = shownScene(shown);
    std::string title = capture::sceneName(scene);
    if (scene == capture::startUpScene) title = "start-up text screen";
    if (scene > capture::startUpScene && scene < capture::farewellScene)
        title = std::to_string(scene) + "/" + std::to_string(capture::farewellScene - 1) + " " + title;
    // The length comes in microseconds and is turned into ticks for clockText. Multiplying before
    // dividing by 1000 keeps the part of a millisecond that the opposite order would lose.
    std::vector<std::string> lines = {
        title, clockText(pc::scanOutTime(shown.refresh)) + " / " + clockText(capture::showMicroseconds() * pc::ticksPerMs / 1000)};
    // Seeking is tested first, so a seek made while paused reads as "seeking". The "ended" text
    // below replaces playing or paused only once the farewell has left graphics mode, not during
    // its fade.
    std::string state = timeline::seeking() ? "seeking" : timeline::paused() ? "paused" : "playing";
    if (!timeline::seeking() && scene == capture::farewellScene && shown.mode != 0x13) state = "ended: Left or PgUp goes back";
    if (std::optional<std::uint16_t> seed = timeline::seedTaken()) state += ", seed " + std::to_string(*seed);
    lines.push_back(state);
    return lines;
}

const std::vector<KeyHelp>& keyHelp() {
    static const std::vector<KeyHelp> keys = {
        {"Space, Pause, F8", "pause / play", KeyPlace::both},
        {"F9", "one frame on (paused)", KeyPlace::both},
        {"Left, Right", "5 s back, on; with Shift 1 s, Ctrl 30 s", KeyPlace::both},
        {"mouse wheel", "5 s back, on", KeyPlace::window},
        {"PgUp, PgDn", "previous, next scene", KeyPlace::both},
        {"F4, Shift+F4", "screenshot: 4:3 as seen, 320x200 exact", KeyPlace::both},
        {"F2, F1", "information, these keys", KeyPlace::both},
        {"F11, Alt+Enter", "fullscreen (Esc leaves it)", KeyPlace::window},
        {"Alt+Enter", "fullscreen", KeyPlace::page},
        {"any other key", "ends the show", KeyPlace::both},
    };
    return keys;
}

std::vector<std::string> helpLines(bool page) {
    std::vector<std::string> lines = {"Keys"};
    for (const KeyHelp& key : keyHelp()) {
        // Skips the rows that belong to the other place; rows marked both appear in either list.
        if (key.place == (page ? KeyPlace::window : KeyPlace::page)) continue;
        std::string line = key.keys;
        // Pads the keys to 16 columns but always leaves at least one space: "Left, Right" grows
        // from 11 to 16 characters, while "Space, Pause, F8", already 16, becomes 17.
        line.resize(std::max<std::size_t>(line.size() + 1, 16), ' ');
        lines.push_back(line + key.what);
    }
    return lines;
}

std::vector<std::string> overlayLines(const pc::ScanOut& shown, bool info, bool help,
                                      const std::vector<std::string>& message, bool page) {
    // A blank line goes in only when something stands above it, so the result never starts with a
    // separator. With nothing to show it is empty.
    std::vector<std::string> lines;
    if (info) lines = infoLines(shown);
    if (help) {
        if (!lines.empty()) lines.push_back("");
        std::vector<std::string> keys = helpLines(page);
        lines.insert(lines.end(), keys.begin(), keys.end());
    }
    if (!message.empty()) {
        if (!lines.empty()) lines.push_back("");
        lines.insert(lines.end(), message.begin(), message.end());
    }
    return lines;
}

std::vector<std::string> endHintLines() {
    return {"The end", "Left, PgUp: back into the show", "any other key: close"};
}

std::string screenshotName(const pc::ScanOut& shown) {
    // The name comes from the picture's clock, not the time of day: 2031 hundredths become
    // "0m20.31s". Spaces in the scene's name turn into hyphens.
    std::int64_t centis = pc::scanOutTime(shown.refresh) / (pc::ticksPerSecond / 100);
    std::string scene = capture::sceneName(shownScene(shown));
    std::replace(scene.begin(), scene.end(), ' ', '-');
    char name[96];
    std::snprintf(name, sizeof name, "nocturn-%dm%02d.%02ds-%s.png", int(centis / 6000), int(centis / 100 % 60),
                  int(centis % 100), scene.c_str());
    return name;
}

void renderOverlay(const std::vector<std::string>& lines, pc::RgbImage& image, bool opaque) {
    constexpr int margin = 4;
    std::size_t longest = 0;
    for (const std::string& line : lines) longest = std::max(longest, line.size());
    // Each character cell is 8 by 16 pixels, with the margin on both sides: three lines, the
    // longest of 20 characters, make 168 by 56. No lines at all still give an 8 by 8 box.
    image.width = int(longest) * 8 + 2 * margin;
    image.height = int(lines.size()) * 16 + 2 * margin;
    // Refills the whole image, so one used before keeps no old text. The top byte is the opacity:
    // 0xFF is solid, 0xB0 about 69 percent.
    image.pixels.assign(std::size_t(image.width) * image.height, opaque ? 0xFF000000u : 0xB0000000u);
    for (std::size_t row = 0; row < lines.size(); ++row) {
        std::uint32_t ink = row == 0 ? 0xFFFFFF55u : 0xFFE0E0E0u;
        for (std::size_t column = 0; column < lines[row].size(); ++column) {
            // The cast matters where char is signed: a code above 127 would otherwise be negative
            // and index before the font. Each glyph is 16 bytes, one per row, with the top bit as
            // the leftmost pixel.
            const std::uint8_t* glyph = textFont8x16 + std::uint8_t(lines[row][column]) * 16;
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 8; ++x)
                    if (glyph[y] & (0x80 >> x))
                        image.pixels[std::size_t(margin + int(row) * 16 + y) * image.width + margin +
                                     int(column) * 8 + x] = ink;
        }
    }
}

}  // namespace player
