// scenes.h: the show's scene table (show/scenes.h) as the port sees it from outside:
// each scene presents a fixed number of frames, so the number of presents so far says
// which scene is on. The progress line, the player's on-screen information and its
// scene seeks read it, and the page's seek bar its moments.
#pragma once

#include <cstdint>
#include <string>

#include "show/scenes.h"

namespace capture {

// Scene indices: 0 the start-up's text screen, 1 to 17 the scenes in order (12 is the
// flash, which presents nothing), 18 the farewell.
constexpr int startUpScene = 0;
constexpr int farewellScene = sceneCount + 1;

// The scene on screen, from the mode and the number of presents so far.
int sceneIndex(std::uint8_t mode, std::int64_t presents);
// "start-up", "logo", ..., "END twist", "farewell".
std::string sceneName(int index);
std::string sceneName(std::uint8_t mode, std::int64_t presents);
// The number of presents made before scene 1 to 17 begins (its first present's number).
std::int64_t sceneFirstPresent(int index);
// The scene of that name in the table, 1 to 17, or -1.
int sceneNumber(const char* name);
// Frames that scene 1 to 17 presents.
std::int64_t scenePresents(int index);
// All presents of a whole run.
std::int64_t showPresents();

// The moment scene 1 to 17 shows its first frame (the moment of its first present; -1
// for the flash, which presents nothing), and the end of a whole run, in microseconds of
// the clock. Every run without --pace free keeps these moments, whatever its seed: the
// page's seek bar marks the scenes with them.
std::int64_t sceneStartMicroseconds(int index);
std::int64_t showMicroseconds();

}  // namespace capture
