// window_support.h: what the window (window.cpp) asks of SDL and the system beside
// its loop: the player's control of a key press, the renderer's kind, whether the
// address space is limited, Mesa's shader cache, a folder's name and a message's lines.
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

#include "player/controls.h"

namespace desktop {

// The player's key of a key press (Control::none: none), from the player's table: a
// name with "Shift+" or "Control+" before it needs that modifier; a key with Shift held
// that has no Shift+ entry is the key alone (Shift+F8 pauses as F8 does).
struct KeyControl {
    player::Control control = player::Control::none;
    bool repeats = false;
};
KeyControl controlFor(SDL_Keycode key, Uint16 modifiers);
// Whether the key is a modifier alone (Shift, Control, Alt, the locks...).
bool isModifierOnly(SDL_Keycode key);
// The folder's name as the viewer knows it: absolute, so that a program started from a
// desktop menu says where it writes.
std::string folderName(const std::string& folder);
// Cuts a message into lines of at most `width` characters, at spaces where it can.
std::vector<std::string> wrapped(const std::string& text, std::size_t width);
// Whether a renderer is asked for by name (SDL_RENDER_DRIVER): it is kept whatever it is.
bool rendererAskedFor();
// Whether the renderer is OpenGL drawn by a software rasterizer (Mesa's llvmpipe or
// softpipe, as under Xvfb or without a GPU driver).
bool rasterizesOnTheCpu(SDL_Renderer* renderer);
// Whether the process's address space is limited (ulimit -v, a container's limit).
// Mesa's software GL reserves large areas of it and can crash creating its context
// under such a limit, where SDL's own blits need none.
bool addressSpaceLimited();
// Mesa's shader cache, which a GL renderer keeps under XDG_CACHE_HOME (or ~/.cache):
// where that folder cannot be made or written, Mesa says so on stderr at every start,
// of a cache the show does not need. There it is turned off, unless asked for.
void quietUnwritableShaderCache();

}  // namespace desktop
