// window_support.cpp: the window's questions to SDL and the system (window_support.h).
#include "desktop/window_support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "capture/message.h"

namespace desktop {

// The player's table, as SDL's keys.
KeyControl controlFor(SDL_Keycode key, Uint16 modifiers) {
    struct Entry {
        SDL_Keycode code;
        bool shift, ctrl;
        KeyControl control;
    };
    static const std::vector<Entry> keys = [] {
        std::vector<Entry> table;
        for (const player::PlayerKey& entry : player::playerKeys())
            for (std::string name : entry.keys) {
                bool shift = false, ctrl = false;
                for (;;) {
                    if (name.rfind("Shift+", 0) == 0) {
                        shift = true;
                        name.erase(0, 6);
                    } else if (name.rfind("Control+", 0) == 0) {
                        ctrl = true;
                        name.erase(0, 8);
                    } else {
                        break;
                    }
                }
                // The page's names; SDL's are the same but for the arrows ("Left") and Space (" ").
                std::string sdlName = name.rfind("Arrow", 0) == 0 ? name.substr(5) : name == " " ? "Space" : name;
                table.push_back({SDL_GetKeyFromName(sdlName.c_str()), shift, ctrl, KeyControl{entry.control, entry.repeats}});
            }
        return table;
    }();
    bool shift = (modifiers & KMOD_SHIFT) != 0, ctrl = (modifiers & KMOD_CTRL) != 0;
    for (const Entry& entry : keys)
        if (entry.code == key && entry.shift == shift && entry.ctrl == ctrl) return entry.control;
    if (!ctrl)
        for (const Entry& entry : keys)
            if (entry.code == key && !entry.shift && !entry.ctrl) return entry.control;
    return KeyControl{};
}

// The folder's name as the viewer knows it: absolute, so that a program started from a
// desktop menu says where it writes.
std::string folderName(const std::string& folder) {
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(folder.empty() ? "." : folder, error);
    if (error) return folder.empty() ? "the current folder" : capture::printable(folder);
    return capture::printable(path.lexically_normal().string());
}

// Cuts a message into lines of at most `width` characters, at spaces where it can.
std::vector<std::string> wrapped(const std::string& text, std::size_t width) {
    std::vector<std::string> lines;
    std::string rest = text;
    while (rest.size() > width) {
        std::size_t cut = rest.rfind(' ', width);
        if (cut == std::string::npos || cut == 0) cut = width;
        lines.push_back(rest.substr(0, cut));
        rest.erase(0, rest[cut] == ' ' ? cut + 1 : cut);
    }
    lines.push_back(rest);
    return lines;
}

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

// Whether a renderer is asked for by name (SDL_RENDER_DRIVER): it is kept whatever it is.
bool rendererAskedFor() {
    const char* asked = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    return asked && *asked;
}

// Whether the renderer is OpenGL drawn by a software rasterizer (Mesa's llvmpipe or
// softpipe, as under Xvfb or without a GPU driver).
bool rasterizesOnTheCpu(SDL_Renderer* renderer) {
    if (rendererAskedFor()) return false;
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name || std::strncmp(info.name, "opengl", 6) != 0)
        return false;
    using GetString = const unsigned char* (*)(unsigned);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (!getString) return false;
    const unsigned char* name = getString(0x1F01);  // GL_RENDERER
    if (!name) return false;
    std::string rendererName(reinterpret_cast<const char*>(name));
    for (char& c : rendererName) c = char(std::tolower(static_cast<unsigned char>(c)));
    return rendererName.find("llvmpipe") != std::string::npos || rendererName.find("softpipe") != std::string::npos ||
           rendererName.find("software rasterizer") != std::string::npos;
}

// Whether the process's address space is limited (ulimit -v, a container's limit).
// Mesa's software GL reserves large areas of it and can crash creating its context
// under such a limit, where SDL's own blits need none.
bool addressSpaceLimited() {
    struct rlimit limit {};
    return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

// Mesa's shader cache, which a GL renderer keeps under XDG_CACHE_HOME (or ~/.cache):
// where that folder cannot be made or written, Mesa says so on stderr at every start,
// of a cache the show does not need. There it is turned off, unless asked for.
void quietUnwritableShaderCache() {
    if (std::getenv("MESA_SHADER_CACHE_DISABLE") || std::getenv("MESA_SHADER_CACHE_DIR")) return;
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    std::filesystem::path folder = cache && *cache ? cache : home && *home ? std::string(home) + "/.cache" : "";
    if (folder.empty()) return;
    // The folder, or the nearest one above it that exists, where Mesa would make it:
    // whether a file can be made there (an unnamed one, gone when closed).
    std::error_code error;
    while (!std::filesystem::exists(folder, error) && folder.has_parent_path() && folder.parent_path() != folder)
        folder = folder.parent_path();
    int probe = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (probe >= 0)
        close(probe);
    else
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
}

}  // namespace desktop
