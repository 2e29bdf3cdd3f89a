// window.cpp: the machine in an SDL2 window.
//
// The emulated PC runs on a thread of its own on the real-time clock, driven by the
// live runner (player/live.h); the main thread owns the window, which is the runner's
// screen: its events, its drawing and its loop's sleeping. Each host refresh shows the
// latest scanned-out picture at 4:3 with sharp scaling: an integer
// nearest-neighbour upscale, then a linear scale to fit, black bars around it, done on
// the CPU and drawn in one pass; a refresh that brings no new picture draws nothing.
// F11 and Alt+Enter toggle fullscreen; the player's keys (player/controls.h) pause,
// step, seek, take a screenshot and show the information and the help, drawn over the
// picture; every other key press and closing the window are keystrokes of the show.
// --screenshot takes its pictures off the same scan-out, on the real-time clock.
#include <SDL.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "desktop/backends.h"
#include "desktop/x11_faults.h"
#include "desktop/signals.h"
#include "desktop/window_support.h"
#include "capture/capture.h"
#include "capture/message.h"
#include "desktop/live.h"
#include "host/sharp_scale.h"
#include "pc/render.h"
#include "player/controls.h"

namespace desktop {
namespace {

class Window : public player::LiveScreen {
public:
    explicit Window(const host::Options& options) : folder_(options.screenshotDir) {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // The window's class (X) and application id (Wayland): the menu entry's id.
        setenv("SDL_VIDEO_X11_WMCLASS", NOCTURN_DESKTOP_ID, 0);
        setenv("SDL_VIDEO_WAYLAND_WMCLASS", NOCTURN_DESKTOP_ID, 0);
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
        quietUnwritableShaderCache();
        openDisplay();
        Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
        if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        window_ = SDL_CreateWindow("Nocturn by Quibex", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   320 * options.scale, 240 * options.scale, flags);
        if (!window_) throw std::runtime_error(SDL_GetError());
        if (addressSpaceLimited() && !rendererAskedFor()) {
            // Mesa's software GL can crash creating its context under such a limit; the
            // window's own surface needs none.
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
            direct_ = surfaceUsable();
            if (!direct_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        } else {
            renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
            if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
        }
        if (renderer_ && rasterizesOnTheCpu(renderer_)) {
            // A GL that draws on the CPU costs far more than one pass of our own into
            // the window's shared-memory image: the picture is scaled straight into it.
            SDL_DestroyRenderer(renderer_);
            renderer_ = nullptr;
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
            direct_ = surfaceUsable();
            if (!direct_) {
                renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
                if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
            }
        }
        if (!renderer_ && !direct_) throw std::runtime_error(noRendererReason());
        SDL_ShowCursor(SDL_DISABLE);
        wakeEvent_ = SDL_RegisterEvents(1);
        if (wakeEvent_ == Uint32(-1)) wakeEvent_ = SDL_USEREVENT;
    }
    ~Window() {
        for (Layer* layer : {&overlay_, &hint_})
            if (layer->texture) SDL_DestroyTexture(layer->texture);
        if (picture_) SDL_DestroyTexture(picture_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        SDL_Quit();
    }

    // The pending events: keystrokes, the player's keys, and whether the window needs
    // drawing again (resized, exposed, fullscreen toggled).
    Input poll() override {
        frameStart_ = std::chrono::steady_clock::now();
        wakePending_ = false;
        Input input;
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_WINDOWEVENT) {
                input.redraw = true;
            } else if (event.type == SDL_QUIT) {
                input.keystroke = true;
                input.closed = true;
            } else if (event.type == SDL_MOUSEWHEEL) {
                // Up (away from the viewer) seeks on, as in video players; each notch 5 s.
                int steps = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
                for (int i = 0; i < std::abs(steps); ++i)
                    input.controls.push_back(steps > 0 ? player::Control::forward : player::Control::back);
            } else if (event.type == SDL_KEYDOWN) {
                SDL_Keycode key = event.key.keysym.sym;
                bool alt = (event.key.keysym.mod & KMOD_ALT) != 0;
                KeyControl control = controlFor(key, event.key.keysym.mod);
                if (key == SDLK_F11 || (alt && (key == SDLK_RETURN || key == SDLK_KP_ENTER))) {
                    if (!event.key.repeat) toggleFullscreen();
                    input.redraw = true;
                } else if (key == SDLK_ESCAPE && fullscreen()) {
                    // Esc leaves fullscreen, as everywhere on a desktop; only then is it
                    // not the show's key.
                    if (!event.key.repeat) toggleFullscreen();
                    input.redraw = true;
                } else if (control.control != player::Control::none) {
                    // A held key's repeats wait while a seek is under way: the seek in hand
                    // takes the picture to its target, and a release leaves it there rather
                    // than at the end of a queue of repeats.
                    bool held = event.key.repeat != 0;
                    bool seek = seekTicksOf(control.control) != 0;
                    if (!held || (control.repeats && !(seek && timeline::seeking()))) input.controls.push_back(control.control);
                } else if (!isModifierOnly(key)) {
                    input.keystroke = true;
                }
            }
        }
        return input;
    }

    // The picture only; the next present scales it into the texture and shows it.
    void update(const pc::ScanOut& picture) override {
        pc::renderPicture(picture, image_);
        uploaded_ = false;
        drawn_ = false;
    }

    // Paused, the picture stays: an event ends the wait. Otherwise the loop keeps to the
    // host's refresh: when vsync held the present, a whole period has already gone by;
    // when it did not (no present this time, or a driver that returns at once) the loop
    // sleeps out the rest of the period.
    // Either wait ends at once on an input event or a wake() (a seek's picture).
    void wait(bool still) override {
        if (still) {
            SDL_WaitEventTimeout(nullptr, 100);
            return;
        }
        std::chrono::microseconds period = hostPeriod();
        auto elapsed = std::chrono::steady_clock::now() - frameStart_;
        if (elapsed < period * 3 / 4) {
            auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(period - elapsed);
            SDL_WaitEventTimeout(nullptr, std::max(1, int(rest.count())));
        }
    }

    // From the machine's thread: one event at a time ends the wait (SDL_PushEvent is
    // thread-safe and wakes SDL's own wait).
    void wake() override {
        if (wakePending_.exchange(true)) return;
        SDL_Event event{};
        event.type = wakeEvent_;
        SDL_PushEvent(&event);
    }

    // Writes the picture on screen into the screenshots' folder under a name that is not
    // taken yet; returns the lines to show. A failure names the folder and the reason on
    // the screen (a program started from a menu has no terminal) and on stderr.
    std::vector<std::string> screenshot(const pc::ScanOut& shown, capture::ShotForm form) override {
        std::string file = player::screenshotName(shown);
        if (form == capture::ShotForm::exact) file.insert(file.size() - 4, "-exact");
        std::string stem = file.substr(0, file.size() - 4);
        auto inFolder = [&](const std::string& name) { return folder_.empty() ? name : folder_ + "/" + name; };
        std::string name = inFolder(file);
        try {
            std::error_code error;
            for (int n = 2;
                 std::filesystem::symlink_status(name, error).type() != std::filesystem::file_type::not_found; ++n) {
                // A folder that cannot be searched fails here already.
                if (error && error != std::errc::no_such_file_or_directory)
                    throw std::runtime_error(std::string("cannot look into the folder: ") + error.message());
                name = inFolder(stem + "-" + std::to_string(n) + ".png");
            }
            writePng(shown, name, form);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "nocturn: %s\n", error.what());
            std::string reason = error.what();
            // The writer's message names the file; the screen names the folder and the reason.
            std::size_t colon = reason.rfind(": ");
            if (colon != std::string::npos) reason = reason.substr(colon + 2);
            std::vector<std::string> lines = {"Screenshot not written"};
            for (const std::string& line : wrapped("into " + folderName(folder_) + ": " + reason, 64))
                lines.push_back(line);
            return lines;
        }
        std::printf("nocturn: screenshot %s\n", name.c_str());
        std::fflush(stdout);
        return {"Saved " + std::filesystem::path(name).filename().string()};
    }

    // One refresh of the display the window is on (60 Hz when it does not say).
    std::chrono::microseconds hostPeriod() const {
        SDL_DisplayMode mode;
        int display = SDL_GetWindowDisplayIndex(window_);
        if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate >= 24)
            return std::chrono::microseconds(1000000 / mode.refresh_rate);
        return std::chrono::microseconds(16667);
    }

    // The lines drawn over the picture's top left corner (none: nothing). Returns
    // whether they changed.
    bool setOverlay(const std::vector<std::string>& lines, bool opaque) override {
        return setLayer(overlay_, lines, opaque);
    }

    // The lines at the picture's foot, left (the hint after the end).
    bool setHint(const std::vector<std::string>& lines) override { return setLayer(hint_, lines, true); }

    // The window is closed: it goes at once, whatever the show still does.
    void hide() override { SDL_HideWindow(window_); }

    // The picture, scaled sharply on the CPU (host/sharp_scale.h) in one pass: into the
    // window's own surface where the GPU is not there (its shared-memory image), or
    // into a streaming texture of the target's size drawn 1:1.
    void present() override {
        if (image_.pixels.empty()) return;
        if (direct_) return presentDirect();
        int outputWidth = 0, outputHeight = 0;
        SDL_GetRendererOutputSize(renderer_, &outputWidth, &outputHeight);
        SDL_Rect target = fitted(outputWidth, outputHeight);
        if (target.w <= 0 || target.h <= 0) return;
        if (!picture_ || target.w != pictureWidth_ || target.h != pictureHeight_) {
            if (picture_) SDL_DestroyTexture(picture_);
            picture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, target.w,
                                         target.h);
            if (!picture_) return;
            SDL_SetTextureScaleMode(picture_, SDL_ScaleModeNearest);
            pictureWidth_ = target.w;
            pictureHeight_ = target.h;
            uploaded_ = false;
        }
        if (!uploaded_) {
            void* pixels = nullptr;
            int pitch = 0;
            if (SDL_LockTexture(picture_, nullptr, &pixels, &pitch) == 0) {
                scaler_.scale(image_, target.w, target.h, static_cast<std::uint8_t*>(pixels), pitch);
                SDL_UnlockTexture(picture_);
                uploaded_ = true;
            }
        }
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, picture_, nullptr, &target);
        for (const Layer* layer : {&overlay_, &hint_}) {
            SDL_Rect box = layerBox(*layer, target, outputHeight);
            if (layer->texture) SDL_RenderCopy(renderer_, layer->texture, nullptr, &box);
        }
        SDL_RenderPresent(renderer_);
    }

private:
    // The largest 4:3 box in the output, centred.
    static SDL_Rect fitted(int outputWidth, int outputHeight) {
        SDL_Rect target = {0, 0, outputWidth, outputHeight};
        if (outputWidth * 3 > outputHeight * 4)
            target.w = outputHeight * 4 / 3;
        else
            target.h = outputWidth * 3 / 4;
        target.x = (outputWidth - target.w) / 2;
        target.y = (outputHeight - target.h) / 2;
        return target;
    }

    // Lines over the picture, in the text screen's font: the overlay at the top left,
    // the hint at the foot.
    struct Layer {
        std::vector<std::string> lines;
        bool opaque = false;
        bool atFoot = false;
        pc::RgbImage image;
        SDL_Texture* texture = nullptr;  // with a renderer
    };

    bool setLayer(Layer& layer, const std::vector<std::string>& lines, bool opaque) {
        if (lines == layer.lines && opaque == layer.opaque) return false;
        layer.lines = lines;
        layer.opaque = opaque;
        drawn_ = false;
        if (layer.texture) SDL_DestroyTexture(layer.texture);
        layer.texture = nullptr;
        layer.image = {};
        if (lines.empty()) return true;
        player::renderOverlay(lines, layer.image, opaque);
        if (direct_) return true;
        layer.texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                          layer.image.width, layer.image.height);
        if (!layer.texture) return true;
        SDL_SetTextureBlendMode(layer.texture, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(layer.texture, SDL_ScaleModeNearest);
        SDL_UpdateTexture(layer.texture, nullptr, layer.image.pixels.data(), layer.image.width * 4);
        return true;
    }

    // A layer in whole multiples of the font's pixels, nearest-neighbour: crisp at any
    // size, 8 of them in from the picture's corner.
    static SDL_Rect layerBox(const Layer& layer, const SDL_Rect& target, int outputHeight) {
        int factor = std::max(1, outputHeight / 400);
        int width = layer.image.width * factor, height = layer.image.height * factor;
        int top = layer.atFoot ? target.y + target.h - 8 * factor - height : target.y + 8 * factor;
        return {target.x + 8 * factor, top, width, height};
    }

    // The window's surface: the bars cleared when it is new (a resize), the picture and
    // the overlay drawn when either changed, then the surface shown.
    void presentDirect() {
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (!surface) return;
        bool ours = surface->format->BytesPerPixel == 4 && surface->format->Rmask == 0x00FF0000u &&
                    surface->format->Gmask == 0x0000FF00u && surface->format->Bmask == 0x000000FFu;
        SDL_Rect target = fitted(surface->w, surface->h);
        if (target.w <= 0 || target.h <= 0) return;
        if (surface != surface_ || surface->w != surfaceWidth_ || surface->h != surfaceHeight_) {
            SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
            surface_ = surface;
            surfaceWidth_ = surface->w;
            surfaceHeight_ = surface->h;
            drawn_ = false;
        }
        if (!drawn_) {
            // A surface of another layout (not 32-bit XRGB) gets the picture through a
            // conversion of SDL's.
            SDL_Surface* staging = nullptr;
            std::uint8_t* pixels = nullptr;
            int pitch = 0;
            if (ours) {
                if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
                pitch = surface->pitch;
                pixels = static_cast<std::uint8_t*>(surface->pixels) + std::size_t(target.y) * pitch + target.x * 4;
            } else {
                staging = SDL_CreateRGBSurfaceWithFormat(0, target.w, target.h, 32, SDL_PIXELFORMAT_RGB888);
                if (!staging) return;
                pitch = staging->pitch;
                pixels = static_cast<std::uint8_t*>(staging->pixels);
            }
            scaler_.scale(image_, target.w, target.h, pixels, pitch);
            for (const Layer* layer : {&overlay_, &hint_}) {
                if (layer->image.pixels.empty()) continue;
                SDL_Rect box = layerBox(*layer, target, surface->h);
                blendLayer(layer->image, pixels, pitch, target.w, target.h, box.x - target.x, box.y - target.y,
                           box.w / layer->image.width);
            }
            if (ours) {
                if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
            } else {
                SDL_BlitSurface(staging, nullptr, surface, &target);
                SDL_FreeSurface(staging);
            }
            drawn_ = true;
        }
        SDL_UpdateWindowSurface(window_);
    }

    // A layer's pixels over the picture's at (left, top) in it, each of them factor x
    // factor, by its alpha.
    static void blendLayer(const pc::RgbImage& image, std::uint8_t* pixels, int pitch, int width, int height, int left,
                           int top, int factor) {
        for (int y = 0; y < image.height * factor && top + y < height; ++y) {
            if (top + y < 0) continue;
            const std::uint32_t* in = image.pixels.data() + std::size_t(y / factor) * image.width;
            std::uint32_t* out = reinterpret_cast<std::uint32_t*>(pixels + std::size_t(top + y) * pitch) + left;
            for (int x = 0; x < image.width * factor && left + x < width; ++x) {
                std::uint32_t colour = in[x / factor], alpha = colour >> 24, keep = 255 - alpha;
                std::uint32_t under = out[x], mixed = 0;
                for (int shift = 0; shift < 24; shift += 8)
                    mixed |= ((((colour >> shift) & 255) * alpha + ((under >> shift) & 255) * keep + 127) / 255) << shift;
                out[x] = mixed;
            }
        }
    }

    // Starts SDL's video on the display the environment names: Wayland's, then X's,
    // each alone, so that a display that cannot be reached is named as such (SDL left
    // to itself would go on to a driver that shows nothing).
    static void openDisplay() {
        const char* asked = std::getenv("SDL_VIDEODRIVER");
        if (asked && *asked) {
            if (std::string(asked) == "x11") handleX11Faults();
            if (SDL_Init(SDL_INIT_VIDEO) != 0)
                throw std::runtime_error("SDL_VIDEODRIVER asks for '" + capture::printable(asked) +
                                         "', which cannot start (" + SDL_GetError() + ")");
            const char* driver = SDL_GetCurrentVideoDriver();
            std::string name = driver ? driver : "";
            if (name.empty() || name == "offscreen" || name == "dummy" || name == "evdev")
                throw std::runtime_error("no display (video driver '" + capture::printable(name) + "')");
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
            std::string named = std::string(display.kind) + " '" + capture::printable(value) + "'";
            unreached += unreached.empty() ? named : " nor " + named;
            // A display named by a relative name lies in XDG_RUNTIME_DIR (and the
            // Wayland library would complain of its absence on its own).
            if (std::string(display.driver) == "wayland" && value[0] != '/' && !std::getenv("XDG_RUNTIME_DIR")) {
                unreached += " (XDG_RUNTIME_DIR is not set)";
                continue;
            }
            SDL_SetHint(SDL_HINT_VIDEODRIVER, display.driver);
            if (std::string(display.driver) == "x11") handleX11Faults();
            if (SDL_Init(SDL_INIT_VIDEO) == 0) return;
            SDL_Quit();
        }
        if (unreached.empty()) throw std::runtime_error("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
        throw std::runtime_error("cannot reach " + unreached);
    }

    // Why no renderer could be had: a display of fewer colours than SDL draws in (an
    // 8-bit one, with a palette, whose format SDL does not even name) is said so,
    // rather than SDL's "Couldn't find matching render driver".
    // Whether the picture can go straight into the window's own surface: one of 15-bit
    // colour or more (a palette display is refused, as the renderers refuse it).
    bool surfaceUsable() const {
        Uint32 format = SDL_GetWindowPixelFormat(window_);
        return format != SDL_PIXELFORMAT_UNKNOWN && SDL_BITSPERPIXEL(format) >= 15 && SDL_GetWindowSurface(window_);
    }

    std::string noRendererReason() const {
        Uint32 format = SDL_GetWindowPixelFormat(window_);
        if (format == SDL_PIXELFORMAT_UNKNOWN || SDL_BITSPERPIXEL(format) < 15)
            return "the display shows too few colours (a palette of 8 bits or fewer); the window needs 15-bit colour "
                   "or more";
        return SDL_GetError();
    }

    bool fullscreen() const { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0; }

    void toggleFullscreen() { SDL_SetWindowFullscreen(window_, fullscreen() ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP); }

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* picture_ = nullptr;  // the picture at the target's size
    Layer overlay_;
    Layer hint_{{}, true, true, {}, nullptr};
    std::string folder_;  // --screenshot-dir ("": the current folder)
    int pictureWidth_ = 0, pictureHeight_ = 0;
    bool uploaded_ = false;            // picture_ holds image_
    bool direct_ = false;              // no renderer: the picture goes into the window's surface
    bool drawn_ = false;               // the window's surface holds image_ and the overlay
    SDL_Surface* surface_ = nullptr;   // the window's surface last drawn into
    int surfaceWidth_ = 0, surfaceHeight_ = 0;
    pc::RgbImage image_;
    host::SharpScaler scaler_;
    std::chrono::steady_clock::time_point frameStart_;  // the start of the loop's turn
    Uint32 wakeEvent_ = SDL_USEREVENT;
    std::atomic<bool> wakePending_{false};
};

}  // namespace

int runWindow(const host::Options& options) {
    DesktopRun run(options);
    if (int code = run.checkOutputs()) return code;
    std::unique_ptr<Window> window;
    try {
        window = std::make_unique<Window>(options);
    } catch (const std::runtime_error& error) {
        capture::reportError(std::string("cannot open a window: ") + error.what() +
                    ". Run with --headless to play the show without one, or with --terminal to play it in "
                    "this terminal.");
        return 1;
    }
    if (int code = run.powerOn()) return code;
    // A viewer's run keeps the credits up at its end, as DOS did; a scripted one (a
    // keystroke at a moment, screenshots at moments, a Ctrl+C at the terminal) closes
    // after the linger, as scripts and tests expect.
    const bool scripted = options.keyAtSeconds || !options.screenshots.empty();
    run.runner().keepCreditsUp([scripted] { return !scripted && terminalInterrupts() == 0; });
    return run.runner().play(*window);
}

}  // namespace desktop
