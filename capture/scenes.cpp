// scenes.cpp: the scene table read off the number of presents.
#include "capture/scenes.h"

#include <iterator>

namespace pc {
namespace {

struct Scene {
    const char* name;
    int presents;
    std::int64_t startUs;  // the first present's moment
};

// The seventeen scenes in order, with the frames each presents and when the first shows.
constexpr Scene scenes[] = {
    {"logo", 1, 4700000},
    {"logo twist", 211, 4714268},
    {"half-tone logo", 1, 9710573},
    {"fire", 50, 9724842},
    {"presents", 100, 11142291},
    {"title", 100, 12569104},
    {"scroller", 800, 14010184},
    {"wander", 400, 25424683},
    {"fall", 100, 31131932},
    {"plasma", 600, 32864476},
    {"plasma rotation", 384, 41425350},
    {"flash", 0, -1},
    {"double plasma rotation", 384, 47210041},
    {"greetings", 875, 53004965},
    {"END", 20, 65489572},
    {"END still", 1, 65774935},
    {"END twist", 211, 65789203},
};
// The farewell's end.
constexpr std::int64_t runEndUs = 69105509;
constexpr int count = int(std::size(scenes));
static_assert(count + 1 == farewellScene);

}  // namespace

int sceneIndex(std::uint8_t mode, std::int64_t presents) {
    if (mode != 0x13) return presents == 0 ? startUpScene : farewellScene;
    if (presents == 0) return 1;
    // The scene that made the last present; the flash presents nothing and shows
    // while the count stands at the end of the plasma rotation.
    std::int64_t end = 0;
    for (int i = 0; i < count; ++i) {
        end += scenes[i].presents;
        if (scenes[i].presents == 0 || presents > end) continue;
        bool flashNext = presents == end && i + 1 < count && scenes[i + 1].presents == 0;
        return (flashNext ? i + 1 : i) + 1;
    }
    return count;
}

std::string sceneName(int index) {
    if (index <= startUpScene) return "start-up";
    if (index >= farewellScene) return "farewell";
    return scenes[index - 1].name;
}

std::string sceneName(std::uint8_t mode, std::int64_t presents) {
    return sceneName(sceneIndex(mode, presents));
}

std::int64_t sceneFirstPresent(int index) {
    std::int64_t first = 0;
    for (int i = 0; i + 1 < index && i < count; ++i) first += scenes[i].presents;
    return first;
}

std::int64_t scenePresents(int index) {
    return index >= 1 && index <= count ? scenes[index - 1].presents : 0;
}

std::int64_t showPresents() {
    return sceneFirstPresent(farewellScene);
}

std::int64_t sceneStartMicroseconds(int index) {
    return index >= 1 && index <= count ? scenes[index - 1].startUs : -1;
}

std::int64_t showMicroseconds() {
    return runEndUs;
}

}  // namespace pc
