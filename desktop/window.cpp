// window.cpp: the machine in an SDL2 window.
//
// The emulated PC runs on a thread of its own on the real-time clock; the main
// thread owns the window. Every refresh the machine scans out lands in a mailbox,
// and each host refresh shows the latest one at 4:3 with sharp scaling: an integer
// nearest-neighbour upscale, then a linear scale to fit, black bars around it.
// F11 and Alt+Enter toggle fullscreen; every other key press and closing the window
// are keystrokes of the show. --screenshot takes its pictures off the same scan-out,
// on the real-time clock.
#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "desktop/backends.h"
#include "desktop/live.h"
#include "capture/capture.h"
#include "capture/message.h"
#include "platform/emulated/render.h"

namespace pc {
namespace {

bool isModifierOnly(SDL_Keycode key) {
    switch (key) {
        case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LCTRL: case SDLK_RCTRL: case SDLK_LALT:
        case SDLK_RALT: case SDLK_LGUI: case SDLK_RGUI: case SDLK_CAPSLOCK: case SDLK_NUMLOCKCLEAR:
        case SDLK_SCROLLLOCK: case SDLK_MODE:
            return true;
        default:
            return false;
    }
}

class Window {
public:
    explicit Window(const Options& options) {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
        openDisplay();
        Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
        if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        window_ = SDL_CreateWindow("Nocturn by Quibex", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   320 * options.scale, 240 * options.scale, flags);
        if (!window_) throw std::runtime_error(SDL_GetError());
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
        if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_TARGETTEXTURE);
        if (!renderer_) throw std::runtime_error(SDL_GetError());
        SDL_ShowCursor(SDL_DISABLE);
    }
    ~Window() {
        if (intermediate_) SDL_DestroyTexture(intermediate_);
        if (picture_) SDL_DestroyTexture(picture_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        SDL_Quit();
    }

    // Handles the pending events; keystrokes go to the machine. Returns whether the
    // window needs drawing again (resized, exposed, fullscreen toggled).
    bool pollEvents(bool& keystroke) {
        bool redraw = false;
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_WINDOWEVENT) {
                redraw = true;
            } else if (event.type == SDL_QUIT) {
                keystroke = true;
            } else if (event.type == SDL_KEYDOWN) {
                SDL_Keycode key = event.key.keysym.sym;
                bool alt = (event.key.keysym.mod & KMOD_ALT) != 0;
                if (key == SDLK_F11 || (alt && (key == SDLK_RETURN || key == SDLK_KP_ENTER))) {
                    if (!event.key.repeat) toggleFullscreen();
                    redraw = true;
                } else if (!isModifierOnly(key)) {
                    keystroke = true;
                }
            }
        }
        return redraw;
    }

    void show(const ScanOut& picture) {
        renderPicture(picture, image_);
        if (!picture_ || pictureWidth_ != image_.width || pictureHeight_ != image_.height) {
            if (picture_) SDL_DestroyTexture(picture_);
            picture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                         image_.width, image_.height);
            SDL_SetTextureScaleMode(picture_, SDL_ScaleModeNearest);
            pictureWidth_ = image_.width;
            pictureHeight_ = image_.height;
        }
        SDL_UpdateTexture(picture_, nullptr, image_.pixels.data(), image_.width * 4);
        present();
    }

    // One refresh of the display the window is on (60 Hz when it does not say).
    std::chrono::microseconds hostPeriod() const {
        SDL_DisplayMode mode;
        int display = SDL_GetWindowDisplayIndex(window_);
        if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate >= 24)
            return std::chrono::microseconds(1000000 / mode.refresh_rate);
        return std::chrono::microseconds(16667);
    }

    void present() {
        if (!picture_) return;
        int outputWidth = 0, outputHeight = 0;
        SDL_GetRendererOutputSize(renderer_, &outputWidth, &outputHeight);
        SDL_Rect target = {0, 0, outputWidth, outputHeight};
        if (outputWidth * 3 > outputHeight * 4)
            target.w = outputHeight * 4 / 3;
        else
            target.h = outputWidth * 3 / 4;
        target.x = (outputWidth - target.w) / 2;
        target.y = (outputHeight - target.h) / 2;
        int factorX = std::max(1, (target.w + pictureWidth_ - 1) / pictureWidth_);
        int factorY = std::max(1, (target.h + pictureHeight_ - 1) / pictureHeight_);
        int width = pictureWidth_ * factorX, height = pictureHeight_ * factorY;
        if (!intermediate_ || width != intermediateWidth_ || height != intermediateHeight_) {
            if (intermediate_) SDL_DestroyTexture(intermediate_);
            intermediate_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, width,
                                              height);
            if (intermediate_) SDL_SetTextureScaleMode(intermediate_, SDL_ScaleModeLinear);
            intermediateWidth_ = width;
            intermediateHeight_ = height;
        }
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        if (intermediate_ && SDL_SetRenderTarget(renderer_, intermediate_) == 0) {
            SDL_RenderCopy(renderer_, picture_, nullptr, nullptr);
            SDL_SetRenderTarget(renderer_, nullptr);
            SDL_RenderClear(renderer_);
            SDL_RenderCopy(renderer_, intermediate_, nullptr, &target);
        } else {
            SDL_RenderClear(renderer_);
            SDL_RenderCopy(renderer_, picture_, nullptr, &target);
        }
        SDL_RenderPresent(renderer_);
    }

private:
    // Starts SDL's video on the display the environment names: Wayland's, then X's,
    // each alone, so that a display that cannot be reached is named as such (SDL left
    // to itself would go on to a driver that shows nothing).
    static void openDisplay() {
        const char* asked = std::getenv("SDL_VIDEODRIVER");
        if (asked && *asked) {
            if (SDL_Init(SDL_INIT_VIDEO) != 0)
                throw std::runtime_error("SDL_VIDEODRIVER asks for '" + printable(asked) + "', which cannot start (" +
                                         SDL_GetError() + ")");
            const char* driver = SDL_GetCurrentVideoDriver();
            std::string name = driver ? driver : "";
            if (name.empty() || name == "offscreen" || name == "dummy" || name == "evdev")
                throw std::runtime_error("no display (video driver '" + printable(name) + "')");
            return;
        }
        struct Display {
            const char* variable;
            const char* driver;
            const char* kind;
        };
        std::string unreached;
        for (const Display& display : {Display{"WAYLAND_DISPLAY", "wayland", "the Wayland display"},
                                       Display{"DISPLAY", "x11", "the X display"}}) {
            const char* value = std::getenv(display.variable);
            if (!value || !*value) continue;
            std::string named = std::string(display.kind) + " '" + printable(value) + "'";
            unreached += unreached.empty() ? named : " nor " + named;
            // A display named by a relative name lies in XDG_RUNTIME_DIR (and the
            // Wayland library would complain of its absence on its own).
            if (std::string(display.driver) == "wayland" && value[0] != '/' && !std::getenv("XDG_RUNTIME_DIR")) {
                unreached += " (XDG_RUNTIME_DIR is not set)";
                continue;
            }
            SDL_SetHint(SDL_HINT_VIDEODRIVER, display.driver);
            if (SDL_Init(SDL_INIT_VIDEO) == 0) return;
            SDL_Quit();
        }
        if (unreached.empty()) throw std::runtime_error("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
        throw std::runtime_error("cannot reach " + unreached);
    }

    void toggleFullscreen() {
        bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
        SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    }

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* picture_ = nullptr;
    SDL_Texture* intermediate_ = nullptr;
    int pictureWidth_ = 0, pictureHeight_ = 0;
    int intermediateWidth_ = 0, intermediateHeight_ = 0;
    RgbImage image_;
};

// Paces the main loop to the host's refresh. When vsync held the present, a whole
// period has already gone by; when it did not (no present this time, or a driver that
// returns at once) the loop sleeps out the rest of the period.
void waitForHostRefresh(std::chrono::steady_clock::time_point frameStart, std::chrono::microseconds period) {
    auto elapsed = std::chrono::steady_clock::now() - frameStart;
    if (elapsed < period * 3 / 4) std::this_thread::sleep_for(period - elapsed);
}

}  // namespace

int runWindow(const Options& options) {
    Screenshots screenshots(options.screenshots);
    try {
        screenshots.check();
    } catch (const CaptureError& error) {
        reportError(error.what());
        return error.exitCode;
    }
    std::unique_ptr<Window> window;
    try {
        window = std::make_unique<Window>(options);
    } catch (const std::runtime_error& error) {
        reportError(std::string("cannot open a window: ") + error.what() +
                    ". Run with --headless to play the show without one.");
        return 1;
    }
    try {
        powerOn(setupFor(options, true));
    } catch (const std::runtime_error& error) {
        reportError(error.what());
        return 2;
    }

    // Each host refresh draws the latest scanned-out picture, unless it shows nothing new
    // (most refreshes of the text screen and of the holds).
    LiveMachine machine(screenshots);
    ScanOut shown;
    while (!machine.finished()) {
        auto frameStart = std::chrono::steady_clock::now();
        bool keystroke = false;
        bool redraw = window->pollEvents(keystroke);
        if (keystroke) pressKey();
        if (machine.takeChanged(shown))
            window->show(shown);
        else if (redraw)
            window->present();
        waitForHostRefresh(frameStart, window->hostPeriod());
    }
    int exitCode = machine.finish();

    // The farewell's text screen, as the machine left it, until a new key, a close of
    // the window or the end of the linger.
    if (terminateRequested() == 0) {
        window->show(currentPicture());
        Uint32 until = SDL_GetTicks() + Uint32(farewellLingerMs);
        while (!SDL_TICKS_PASSED(SDL_GetTicks(), until) && terminateRequested() == 0) {
            auto frameStart = std::chrono::steady_clock::now();
            bool keystroke = false;
            if (window->pollEvents(keystroke)) window->present();
            if (keystroke) break;
            waitForHostRefresh(frameStart, window->hostPeriod());
        }
    }
    return exitCode;
}

}  // namespace pc
