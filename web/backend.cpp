// backend.cpp: the machine on a web page (Emscripten).
//
// A page has one thread, so the show runs inside the page's event loop: at every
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
// webPicture at each animation frame for the latest scanned-out picture, and
// webPressKey for a keystroke on the canvas.
#include <emscripten.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/options.h"
#include "platform/emulated/render.h"

namespace pc {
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
    clock.sleep = function(ms) {
        return new Promise(function(wake) {
            if (clock.hiddenSince !== null)
                clock.onShown.push(wake);
            else if (ms < 1)
                wakeByMessage(wake);
            else
                setTimeout(function() { wakeByMessage(wake); }, Math.ceil(ms));
        });
    };
    Module.pageClock = clock;
});

EM_JS(double, pageClockMs, (), { return Module.pageClock.now(); });

EM_ASYNC_JS(void, pageSleepMs, (double ms), { await Module.pageClock.sleep(ms); });

struct Page {
    std::vector<std::string> arguments;  // the address's parameters as command-line options
    Options options;
    bool fast = false;
    std::string message;  // the last error, for the page to show
    // The latest scanned-out picture and its rendering for the canvas.
    ScanOut latest;
    std::uint64_t sequence = 0;
    std::uint64_t rendered = 0;
    RgbImage image;
    std::vector<std::uint32_t> rgba;
    double lastYield = 0;
};

Page page;

void publish(const ScanOut& picture) {
    page.latest = picture;
    ++page.sequence;
}

void pageSleep(double ms) {
    pageSleepMs(ms);
    page.lastYield = emscripten_get_now();
}

// Every scan-out lands here. A show that computes without waiting (the fast mode, or
// the scene routines with --pace free) gives the page its turn from here.
void onScanOut(const ScanOut& picture) {
    publish(picture);
    if (emscripten_get_now() - page.lastYield > sliceMs) pageSleep(0);
}

Setup pageSetup() {
    Setup setup = setupFor(page.options, !page.fast);
    if (!page.fast) {
        setup.hostClock = [] { return std::int64_t(pageClockMs() * 1e6); };
        setup.hostSleep = [](std::int64_t nanoseconds) { pageSleep(double(nanoseconds) / 1e6); };
    }
    return setup;
}

}  // namespace
}  // namespace pc

using pc::page;

extern "C" {

// One parameter of the address, as the native option it mirrors ("--seed", "5").
EMSCRIPTEN_KEEPALIVE void webAddOption(const char* name, const char* value) {
    page.arguments.push_back(name);
    page.arguments.push_back(value);
}

// Checks the options given so far; fast: the virtual clock; trace: keep the trace.
// Returns "" or the one line saying what is wrong, in the address's terms.
EMSCRIPTEN_KEEPALIVE const char* webConfigure(int fast, int trace) {
    pc::installPageClock();
    try {
        page.options = pc::parseOptions(page.arguments);
    } catch (const pc::UsageError& error) {
        page.message = error.what();
        if (page.message.rfind("--", 0) == 0) page.message.erase(0, 2);
        return page.message.c_str();
    }
    if (trace) page.options.tracePath = pc::pageTracePath;
    page.fast = fast != 0;
    return "";
}

// One run of the show, from power-on to the farewell; returns the exit code. After
// it the picture is the text screen as the farewell left it.
EMSCRIPTEN_KEEPALIVE int webRun() {
    try {
        pc::powerOn(pc::pageSetup());
    } catch (const std::runtime_error& error) {
        page.message = error.what();
        return 2;
    }
    pc::setScanOutSink(pc::onScanOut);
    page.lastYield = emscripten_get_now();
    pc::publish(pc::currentPicture());
    int code = pc::runProcess();
    pc::setScanOutSink(nullptr);
    pc::publish(pc::currentPicture());
    return code;
}

// The message of a run that could not start.
EMSCRIPTEN_KEEPALIVE const char* webMessage() {
    return page.message.c_str();
}

// The latest picture as RGBA bytes, webPictureWidth by webPictureHeight, or null
// when it has not changed since the last call.
EMSCRIPTEN_KEEPALIVE const std::uint32_t* webPicture() {
    if (page.rendered == page.sequence) return nullptr;
    page.rendered = page.sequence;
    pc::renderPicture(page.latest, page.image);
    page.rgba.resize(page.image.pixels.size());
    // 0xFFRRGGBB to the canvas's byte order R, G, B, A.
    for (std::size_t i = 0; i < page.rgba.size(); ++i) {
        std::uint32_t p = page.image.pixels[i];
        page.rgba[i] = (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
    }
    return page.rgba.data();
}

EMSCRIPTEN_KEEPALIVE int webPictureWidth() {
    return page.image.width;
}

EMSCRIPTEN_KEEPALIVE int webPictureHeight() {
    return page.image.height;
}

// The mode of the latest picture (3 or 0x13).
EMSCRIPTEN_KEEPALIVE int webPictureMode() {
    return page.latest.mode;
}

// A keystroke from the focused canvas.
EMSCRIPTEN_KEEPALIVE void webPressKey() {
    pc::pressKey();
}

// The show's clock in seconds and its presents so far (for the page's tests).
EMSCRIPTEN_KEEPALIVE double webSeconds() {
    return double(pc::now()) / double(pc::ticksPerSecond);
}

EMSCRIPTEN_KEEPALIVE double webPresents() {
    return double(pc::presentCount());
}

}  // extern "C"
