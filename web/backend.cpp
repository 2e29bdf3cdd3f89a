// backend.cpp: the machine on a web page (Emscripten).
//
// A page has one thread, so the show runs inside the page's event loop (the live
// runner's inline run, player/live.h): at every
// wait the machine sleeps on one of the page's timers, and Asyncify sets the show's
// stack aside until the timer fires, so the page goes on drawing and taking input
// meanwhile. The clock is the page's own and stands still while the page is hidden;
// a sleep that finds the page hidden lasts until it is shown again, so a hidden page
// costs nothing and a returning one goes on where it stopped, with no frames to
// catch up. In the fast mode the clock is virtual, as headless, and the show hands
// the page its event loop back every few milliseconds of computing.
//
// web/page.js drives it through the exports below: webAddOption and webConfigure
// with the address's parameters, webRun for one run of the show (asynchronous),
// webPicture at each animation frame for the latest scanned-out picture (at its own
// size, or scaled to the canvas as the window scales it: host/sharp_scale.h),
// webPressKey for a keystroke, webPlayerKeys for the player's keys and webControl for
// what they and the buttons do (pause, step, the seeks; player/controls.h), webOverlay for the information and the help
// drawn over the picture, and the webShot exports for a screenshot of the picture on
// screen, which the page writes as a PNG.
#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/scenes.h"
#include "capture/shot.h"
#include "host/options.h"
#include "host/sharp_scale.h"
#include "pc/render.h"
#include "player/controls.h"
#include "player/live.h"

namespace web {
namespace {

// Where the trace goes in the page's file system; page.js reads it from there.
constexpr const char* pageTracePath = "/trace.txt";
// The longest the show computes without giving the page its event loop back.
constexpr double sliceMs = 25;

// The page's clock: performance.now() less the time spent hidden. A sleep of a
// millisecond or more ends on a timer rounded up to whole milliseconds, a shorter one
// on a message the page posts itself; while the page is hidden a sleep ends when the
// page is shown. Every wake comes through a message, so the show's next timer is
// never one set inside a timer: the browser holds nested timers to 4 ms at least.
EM_JS(void, installPageClock, (), {
    if (Module.pageClock) return;
    const clock = {hiddenSince: document.hidden ? performance.now() : null, hiddenFor: 0, onShown: []};
    clock.now = function() {
        return (clock.hiddenSince !== null ? clock.hiddenSince : performance.now()) - clock.hiddenFor;
    };
    document.addEventListener('visibilitychange', function() {
        if (document.hidden) {
            if (clock.hiddenSince === null) clock.hiddenSince = performance.now();
        } else if (clock.hiddenSince !== null) {
            clock.hiddenFor += performance.now() - clock.hiddenSince;
            clock.hiddenSince = null;
            const waiting = clock.onShown;
            clock.onShown = [];
            waiting.forEach(function(wake) { wake(); });
        }
    });
    const channel = new MessageChannel();
    const woken = [];
    channel.port1.onmessage = function() { woken.shift()(); };
    const wakeByMessage = function(wake) {
        woken.push(wake);
        channel.port2.postMessage(0);
    };
    // A sleep on a timer can be ended early by wake() (a control of the player's).
    clock.early = null;
    clock.sleep = function(ms) {
        return new Promise(function(wake) {
            if (clock.hiddenSince !== null) {
                clock.onShown.push(wake);
            } else if (ms < 1) {
                wakeByMessage(wake);
            } else {
                let done = false;
                const finish = function() {
                    if (done) return;
                    done = true;
                    clock.early = null;
                    wakeByMessage(wake);
                };
                const timer = setTimeout(finish, Math.ceil(ms));
                // Woken early (a control in an input handler), the show goes on in the
                // microtask after the handler, before the next animation frame.
                clock.early = function() {
                    clearTimeout(timer);
                    if (done) return;
                    done = true;
                    clock.early = null;
                    wake();
                };
            }
        });
    };
    clock.wake = function() {
        if (clock.early) clock.early();
    };
    Module.pageClock = clock;
});

EM_JS(void, pageWake, (), { Module.pageClock.wake(); });

// A picture the page should draw at its next animation frame (a seek's or a step's).
EM_JS(void, pagePicture, (), { if (Module.onPicture) Module.onPicture(); });

EM_JS(double, pageClockMs, (), { return Module.pageClock.now(); });

EM_ASYNC_JS(void, pageSleepMs, (double ms), { await Module.pageClock.sleep(ms); });

void pageSleep(double ms);

// Every scan-out passes here. A show that computes without waiting (the fast mode, or
// the scene routines with --pace free) gives the page its turn from here.
struct Yielding : player::LiveOutputs {
    void scanOut(const pc::ScanOut& picture) override;
    std::int64_t seeks = 0;  // the seeks whose first picture the page was told of
    void ended(std::int64_t, std::int64_t) override {}
    bool finish(std::int64_t) override { return true; }
};

struct Page {
    std::vector<std::string> arguments;  // the address's parameters as command-line options
    host::Options options;
    bool fast = false;
    std::string message;  // the last error, for the page to show
    Yielding yielding;
    player::LiveRunner runner{&yielding};
    // The picture the canvas was last given (a new scan-out that looks the same is not
    // given again) with its rendering as RGBA and that scaled to the canvas's size.
    pc::ScanOut shown;
    std::uint64_t shownVersion = 0;
    std::uint64_t givenVersion = 0;
    int givenWidth = 0, givenHeight = 0;
    pc::RgbImage image;
    pc::RgbImage rgba;
    host::SharpScaler scaler;
    std::vector<std::uint32_t> scaled;
    int pictureWidth = 0, pictureHeight = 0;
    double lastYield = 0;
    // The overlay over the picture: its lines and their pixels as RGBA.
    std::vector<std::string> overlayLines;
    bool overlayOpaque = false;
    pc::RgbImage overlay;
    std::vector<std::uint32_t> overlayRgba;
    // A screenshot of the picture on screen: its name, and its indices and palette
    // (graphics) or RGB bytes (text screen).
    capture::ShotPicture shot;
    std::string shotName;
    std::string marks;
    std::string playerKeys;
};

Page page;

// The latest scanned-out picture (not those on the way to a seek's moment).
pc::ScanOut latest() {
    return page.runner.pictures().latest();
}

// 0xFFRRGGBB (or 0xAARRGGBB) to the canvas's byte order R, G, B, A.
void toRgba(const pc::RgbImage& image, std::vector<std::uint32_t>& rgba) {
    rgba.resize(image.pixels.size());
    for (std::size_t i = 0; i < rgba.size(); ++i) {
        std::uint32_t p = image.pixels[i];
        rgba[i] = (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
    }
}

void pageSleep(double ms) {
    pageSleepMs(ms);
    page.lastYield = emscripten_get_now();
}

void Yielding::scanOut(const pc::ScanOut& picture) {
    // The first picture of a seek, and any while paused (a step's), wakes the page's
    // drawing, which sleeps while nothing changes: drawn at the next animation frame.
    if (!picture.replay && (picture.seeks != page.yielding.seeks || timeline::paused())) {
        page.yielding.seeks = picture.seeks;
        pagePicture();
    }
    if (emscripten_get_now() - page.lastYield > sliceMs) pageSleep(0);
}

// The fast mode's turns for the page: at a present, after each slice of computing,
// the picture as it stands goes to the mailbox (the page looks at none but those) and
// the page has its turn. The trace, when asked for, hears of every present as before.
struct FastTurns : pc::PresentRecorder {
    explicit FastTurns(std::shared_ptr<pc::PresentRecorder> trace) : trace(std::move(trace)) {}
    void present(std::int64_t n, std::int64_t ticks, const std::uint8_t* vram, const std::uint8_t* dac) override {
        if (trace) trace->present(n, ticks, vram, dac);
        if (emscripten_get_now() - page.lastYield <= sliceMs) return;
        pc::ScanOut picture = pc::currentPicture();
        picture.refresh = pc::refreshShownAt(pc::now());
        page.runner.pictures().put(picture);
        pageSleep(0);
    }
    bool finish(int code) override { return trace ? trace->finish(code) : true; }
    void restart() override {
        if (trace) trace->restart();
    }
    std::shared_ptr<pc::PresentRecorder> trace;
};

pc::Setup pageSetup() {
    pc::Setup setup = host::setupFor(page.options, !page.fast);
    if (page.fast) setup.recorder = std::make_shared<FastTurns>(setup.recorder);
    if (!page.fast) {
        setup.hostClock = [] { return std::int64_t(pageClockMs() * 1e6); };
        setup.hostSleep = [](std::int64_t nanoseconds) { pageSleep(double(nanoseconds) / 1e6); };
        setup.hostWake = [] { pageWake(); };
    }
    return setup;
}

}  // namespace
}  // namespace web

using web::page;

extern "C" {

// One parameter of the address, as the native option it mirrors ("--seed", "5"),
// given as one argument ("--seed=5"): a value that looks like an option
// ("?seed=--headless") is then the option's value, refused as such, not an option of
// its own that leaves the first without a value.
EMSCRIPTEN_KEEPALIVE void webAddOption(const char* name, const char* value) {
    page.arguments.push_back(std::string(name) + "=" + value);
}

// Checks the options given so far; fast: the virtual clock; trace: keep the trace.
// Returns "" or the one line saying what is wrong, in the address's terms.
EMSCRIPTEN_KEEPALIVE const char* webConfigure(int fast, int trace) {
    web::installPageClock();
    try {
        page.options = host::parseOptions(page.arguments);
    } catch (const host::UsageError& error) {
        page.message = error.what();
        if (page.message.rfind("--", 0) == 0) page.message.erase(0, 2);
        return page.message.c_str();
    }
    if (trace) page.options.tracePath = web::pageTracePath;
    page.fast = fast != 0;
    page.runner.putEveryPicture(!page.fast);
    return "";
}

// One run of the show, from power-on to the farewell (fresh), or the run replayed
// up to the moment of a seek asked for after its end; returns the exit code. After
// it the picture is the text screen as the farewell left it.
EMSCRIPTEN_KEEPALIVE int webRun(int fresh) {
    if (fresh)
        if (int code = player::LiveRunner::powerOn(web::pageSetup(), page.message)) return code;
    page.lastYield = emscripten_get_now();
    return page.runner.run();
}

// The message of a run that could not start.
EMSCRIPTEN_KEEPALIVE const char* webMessage() {
    return page.message.c_str();
}

// The latest picture as RGBA bytes, webPictureWidth by webPictureHeight, or null
// when the canvas has it already: when no scan-out came since the last call or the
// ones that came look the same, and the size asked for is the same. width and height
// 0: at the picture's own size (320x200 or 720x400); otherwise scaled to width x
// height as the window scales it (whole factors nearest, then linear).
EMSCRIPTEN_KEEPALIVE const std::uint32_t* webPicture(int width, int height) {
    if (page.runner.pictures().takeChanged(page.shown)) ++page.shownVersion;
    if (page.shownVersion == 0 || width < 0 || height < 0 ||
        (page.givenVersion == page.shownVersion && page.givenWidth == width && page.givenHeight == height))
        return nullptr;
    if (page.givenVersion != page.shownVersion) {
        pc::renderPicture(page.shown, page.image);
        web::toRgba(page.image, page.rgba.pixels);
        page.rgba.width = page.image.width;
        page.rgba.height = page.image.height;
    }
    page.givenVersion = page.shownVersion;
    page.givenWidth = width;
    page.givenHeight = height;
    if (width == 0 || height == 0) {
        page.pictureWidth = page.rgba.width;
        page.pictureHeight = page.rgba.height;
        return page.rgba.pixels.data();
    }
    page.scaled.resize(std::size_t(width) * std::size_t(height));
    page.scaler.scale(page.rgba, width, height, reinterpret_cast<std::uint8_t*>(page.scaled.data()), width * 4);
    page.pictureWidth = width;
    page.pictureHeight = height;
    return page.scaled.data();
}

// The scan-outs shown so far (each refresh of the show's clock makes one, whether or
// not the picture changed).
EMSCRIPTEN_KEEPALIVE double webScanOuts() {
    return double(page.runner.pictures().count());
}

EMSCRIPTEN_KEEPALIVE int webPictureWidth() {
    return page.pictureWidth;
}

EMSCRIPTEN_KEEPALIVE int webPictureHeight() {
    return page.pictureHeight;
}

// The mode of the latest picture (3 or 0x13).
EMSCRIPTEN_KEEPALIVE int webPictureMode() {
    return web::latest().mode;
}

// A keystroke of the show's: a key on the stage, or the bar's End button.
EMSCRIPTEN_KEEPALIVE void webPressKey() {
    pc::pressKey();
}

// A control of the player's (the numbers of player::Control) on the picture on screen.
EMSCRIPTEN_KEEPALIVE void webControl(int control) {
    player::applyControl(player::Control(control), web::latest());
}

// The player's keys (player/controls.h playerKeys), for the page's key map and its
// buttons: "NAME NUMBER REPEATS KEY..." for each control, separated by ';'.
EMSCRIPTEN_KEEPALIVE const char* webPlayerKeys() {
    page.playerKeys.clear();
    for (const player::PlayerKey& entry : player::playerKeys()) {
        if (!page.playerKeys.empty()) page.playerKeys += ';';
        page.playerKeys += std::string(entry.name) + " " + std::to_string(int(entry.control)) +
                           (entry.repeats ? " 1" : " 0");
        // The space bar's name (" ") as "Space", which the list can hold.
        for (const std::string& key : entry.keys) page.playerKeys += " " + (key == " " ? std::string("Space") : key);
    }
    return page.playerKeys.c_str();
}

// A seek to a moment of the clock, from the seek bar.
EMSCRIPTEN_KEEPALIVE void webSeekSeconds(double seconds) {
    timeline::seekTo(pc::secondsToTicks(seconds));
}

EMSCRIPTEN_KEEPALIVE int webPaused() {
    return timeline::paused() ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int webSeeking() {
    return timeline::seeking() ? 1 : 0;
}

// The moment of the picture on screen, in seconds.
EMSCRIPTEN_KEEPALIVE double webShownSeconds() {
    return double(pc::scanOutTime(web::latest().refresh)) / double(pc::ticksPerSecond);
}

// The clock as the information shows it ("1:05.32").
EMSCRIPTEN_KEEPALIVE const char* webClockText(double seconds) {
    static std::string text;
    text = player::clockText(pc::secondsToTicks(seconds));
    return text.c_str();
}

// The seek bar's marks: "SECONDS" of the whole run, then ";SECONDS NAME" for each
// scene that shows a frame.
EMSCRIPTEN_KEEPALIVE const char* webSceneMarks() {
    char number[32];
    std::snprintf(number, sizeof number, "%.6f", double(capture::showMicroseconds()) / 1e6);
    page.marks = number;
    for (int scene = 1; scene < capture::farewellScene; ++scene) {
        std::int64_t start = capture::sceneStartMicroseconds(scene);
        if (start < 0) continue;
        std::snprintf(number, sizeof number, ";%.6f ", double(start) / 1e6);
        page.marks += number + capture::sceneName(scene);
    }
    return page.marks.c_str();
}

// The lines over the picture: the information, the help, the word on the last
// screenshot (each may be absent). Returns 1 when the overlay changed; its pixels are
// then webOverlayPixels, webOverlayWidth by webOverlayHeight (0 by 0: nothing to draw).
EMSCRIPTEN_KEEPALIVE int webOverlay(int info, int help, int shotMessage) {
    const pc::ScanOut& shown = web::latest();
    std::vector<std::string> message;
    if (shotMessage) message.push_back("Saved " + page.shotName);
    std::vector<std::string> lines = player::overlayLines(shown, info != 0, help != 0, message, true);
    // Opaque over a text screen, whose letters would garble it.
    bool opaque = shown.mode != 0x13;
    if (lines == page.overlayLines && opaque == page.overlayOpaque) return 0;
    page.overlayLines = lines;
    page.overlayOpaque = opaque;
    if (lines.empty()) {
        page.overlay = pc::RgbImage{};
    } else {
        player::renderOverlay(lines, page.overlay, opaque);
    }
    web::toRgba(page.overlay, page.overlayRgba);
    return 1;
}

EMSCRIPTEN_KEEPALIVE const std::uint32_t* webOverlayPixels() {
    return page.overlayRgba.data();
}

EMSCRIPTEN_KEEPALIVE int webOverlayWidth() {
    return page.overlay.width;
}

EMSCRIPTEN_KEEPALIVE int webOverlayHeight() {
    return page.overlay.height;
}

// Takes the picture on screen for a screenshot, as seen (seen: 4:3, 1600x1200, F4) or
// exact (320x200, the text screen at its own size; Shift+F4), as capture/shot.h makes
// it; returns its mode. webShotWidth by webShotHeight pixels; graphics: webShotBytes
// holds the indices and webShotPalette the 768 bytes of its palette, each 6-bit DAC
// component scaled to 8 bits; text screen: webShotBytes holds RGB triples.
// webShotAspect: 1 when the pixels are a 4:3 screen's (the exact form), not square.
EMSCRIPTEN_KEEPALIVE int webShot(int seen) {
    pc::ScanOut shown = web::latest();
    page.shot = capture::shotPictureOf(shown, seen ? capture::ShotForm::seen : capture::ShotForm::exact);
    page.shotName = player::screenshotName(shown);
    if (!seen) page.shotName.insert(page.shotName.size() - 4, "-exact");
    return page.shot.indexed ? 0x13 : 3;
}

EMSCRIPTEN_KEEPALIVE int webShotWidth() {
    return page.shot.width;
}

EMSCRIPTEN_KEEPALIVE int webShotHeight() {
    return page.shot.height;
}

EMSCRIPTEN_KEEPALIVE int webShotAspect() {
    return page.shot.screenAspect ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* webShotBytes() {
    return page.shot.bytes.data();
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* webShotPalette() {
    return page.shot.palette.data();
}

EMSCRIPTEN_KEEPALIVE const char* webShotName() {
    return page.shotName.c_str();
}

// The show's clock in seconds and its presents so far (for the page's tests).
EMSCRIPTEN_KEEPALIVE double webSeconds() {
    return double(pc::now()) / double(pc::ticksPerSecond);
}

EMSCRIPTEN_KEEPALIVE double webPresents() {
    return double(pc::presentCount());
}

}  // extern "C"
