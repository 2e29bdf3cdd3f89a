// scenes.cpp: the show's scene table read off the number of presents.
#include "capture/scenes.h"

#include <cstring>
#include <iterator>

#include "show/scenes.h"

namespace capture {
namespace {

// The moment each scene's first present shows, in microseconds of the clock (-1 for
// the flash, which presents nothing), in the order of the show's scene table, which
// gives the names and the frame counts.
constexpr std::int64_t startUs[] = {
    4700000,   // logo
    4714268,   // logo twist
    9710573,   // half-tone logo
    9724842,   // fire
    11142291,  // presents
    12569104,  // title
    14010184,  // scroller
    25424683,  // wander
    31131932,  // fall
    32864476,  // plasma
    41425350,  // plasma rotation
    -1,        // flash
    47210041,  // double plasma rotation
    53004965,  // greetings
    65489572,  // END
    65774935,  // END still
    65789203,  // END twist
};
// The farewell's end.
constexpr std::int64_t runEndUs = 69105509;
constexpr int count = sceneCount;
static_assert(int(std::size(startUs)) == count);

int presentsOf(int i) {
    return showScenes[i].frames;
}

}  // namespace

int sceneIndex(std::uint8_t mode, std::int64_t presents) {
    if (mode != 0x13) return presents == 0 ? startUpScene : farewellScene;
    if (presents == 0) return 1;
    // The scene that made the last present; the flash presents nothing and shows
    // while the count stands at the end of the plasma rotation.
    std::int64_t end = 0;
    for (int i = 0; i < count; ++i) {
        end += presentsOf(i);
        if (presentsOf(i) == 0 || presents > end) continue;
        bool flashNext = presents == end && i + 1 < count && presentsOf(i + 1) == 0;
        return (flashNext ? i + 1 : i) + 1;
    }
    return count;
}

std::string sceneName(int index) {
    if (index <= startUpScene) return "start-up";
    if (index >= farewellScene) return "farewell";
    return showScenes[index - 1].name;
}

std::string sceneName(std::uint8_t mode, std::int64_t presents) {
    return sceneName(sceneIndex(mode, presents));
}

std::int64_t sceneFirstPresent(int index) {
    std::int64_t first = 0;
    for (int i = 0; i + 1 < index && i < count; ++i) first += presentsOf(i);
    return first;
}

std::int64_t scenePresents(int index) {
    return index >= 1 && index <= count ? showScenes[index - 1].frames : 0;
}

std::int64_t showPresents() {
    return sceneFirstPresent(farewellScene);
}

std::int64_t sceneStartMicroseconds(int index) {
    return index >= 1 && index <= count ? startUs[index - 1] : -1;
}

std::int64_t showMicroseconds() {
    return runEndUs;
}

int sceneNumber(const char* name) {
    for (int i = 0; i < count; ++i)
        if (std::strcmp(showScenes[i].name, name) == 0) return i + 1;
    return -1;
}

}  // namespace capture
