// scenes.h: the show's seventeen scenes as one table, in the order they play. The
// driver plays it; the captures, the player's seeks and the tests read the names and
// the frame counts from it, so a scene's length is written in one place.
#pragma once

#include <cstdint>

// The caption texts the scenes hand to drawText.
extern const char presentsText[];
extern const char titleText[];
extern const char scrollText[];
extern const char greetingsText[];
extern const char endText[];

enum class SceneKind : std::uint8_t {
    singleFrame,  // composes and presents one frame: the logo, the half-tone logo, the END still
    routine,      // an effect's routine with a frame loop of its own: the twists, the plasmas
    frameLoop,    // a frame loop of the driver's: the fire, caption and particle scenes
    flash,        // a palette fade that presents nothing
};

struct Scene {
    const char* name;   // "logo", ..., "END twist"
    SceneKind kind;
    int frames;         // the frames it presents
    void (*before)();   // what the driver does before it (fades, clears, palette loads), or null
    // The scene itself, from a frame on: 0, or a later frame when the show is started
    // again where that frame begins (scenes of one frame and the flash take only 0).
    void (*play)(int firstFrame);
};

// Scene n, 1 to 17, is showScenes[n - 1].
constexpr int sceneCount = 17;
extern const Scene showScenes[sceneCount];

// Seeds the pseudo-random generator from the calendar clock's low 16 bits: what the
// driver does before scene 4, the only seeding; nothing draws a random number before.
void seedRandom();

// Plays the scenes from scene first (1 to 17) to the last, each after what the driver
// does before it, then the farewell. playScenes(1) is the show after its start-up.
// With firstFrame > 0 the first scene starts at that frame, without the steps before
// it: where the show stood when that frame began, as a snapshot of the emulated PC
// brings back (each frame of a scene ends with its key test, so the state between two
// frames is the buffers, the particles and the machine's).
[[noreturn]] void playScenes(int first, int firstFrame = 0);
