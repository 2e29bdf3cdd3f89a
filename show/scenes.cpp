// scenes.cpp: the scene table and what it plays.
//
// The fire, caption and particle scenes are frame loops here; the logo, the twists and
// the plasmas are routines of their effects, whose frame counts their headers export.
// Between scenes the driver fades, clears, loads palettes, holds the half-tone logo's
// entrance and seeds the random generator; each scene's entry carries those steps, so
// every scene can be started on its own from the state the scene before leaves.
#include "show/scenes.h"

#include "display/fades.h"
#include "display/palettes.h"
#include "display/video.h"
#include "effects/double_plasma_rotation.h"
#include "effects/fire.h"
#include "effects/font.h"
#include "effects/logo.h"
#include "effects/particles.h"
#include "effects/plasma.h"
#include "effects/plasma_rotation.h"
#include "effects/twist.h"
#include "platform/machine.h"
#include "platform/services.h"

const char presentsText[] = "PRESENTS";
const char titleText[] = "QUIBEX NOCTURN 64K INTRO";
const char scrollText[] =
    "THIS IS MY FIRST 64K INTRO!           WOW!!! BIG DEAL YOU SAY! BUT I DID GET IN SOME "
    "PROBLEMS WHEN I TRIED GETTING THE SOUND IN THE INTRO. SO I SKIPPED THE SOUND.";
const char greetingsText[] =
    "GREETINGS MUST FLY TO... V\x8E"
    "LTOMIRA  OPPAROPPA  GLONTA  VYX  BRISKOL  QUOM  FELDMARUN  PLINKSOR...           AND "
    "HERE ARE SOME MORE GREETINGS... JUVV DRAL  KORILAX  UMBRAXIL...";
const char endText[] = "END";

static_assert(sizeof(presentsText) - 1 == 8);
static_assert(sizeof(titleText) - 1 == 24);
static_assert(sizeof(scrollText) - 1 == 162);
static_assert(sizeof(greetingsText) - 1 == 175);

namespace {

constexpr std::uint16_t logoHoldMs = 2000;

void keyTest() {
    if (keyPressed()) exitShow();
}

// ---- The driver's steps between scenes -------------------------------------------------

// Before scene 3: the twisted logo stays up.
void holdLogo() {
    delayMs(logoHoldMs);
}

// Before scene 10: the fire fades out, and the plasmas start on black.
void enterPlasmas() {
    fadeOutFast();
    clearScreen();
    clearBackBuffer();
    setPalette(&plasmaPalette);
}

// Before scene 13: the flash's white gives way to the plasma palette again.
void reloadPlasmaPalette() {
    clearBackBuffer();
    setPalette(&plasmaPalette);
}

// Before scene 14: the plasma fades out, and the greetings fire starts from an empty buffer.
void enterGreetings() {
    fadeOutFast();
    clearScreen();
    clearBackBuffer();
    setPalette(&showPalette);
}

// ---- The driver's frame loops ------------------------------------------------------------
// Each takes the frame to start from: 0, or a later one when the show is started again
// where a frame begins (the scene's state before that frame is in the buffers then).

// A still caption over the fire, presented before the retrace wait.
void stillCaptionScene(const char* text, std::int16_t x, std::int16_t y, int firstFrame, int frames) {
    for (int frame = firstFrame; frame < frames; ++frame) {
        fireFrame();
        drawText(text, x, y);
        presentFrame();
        waitRetrace();
        keyTest();
    }
}

// A caption scrolling right to left by 2 pixels per frame from x = 310.
void scrollingCaptionScene(const char* text, int firstFrame, int frames) {
    std::int16_t x = std::int16_t(310 - 2 * firstFrame);
    for (int frame = firstFrame; frame < frames; ++frame) {
        fireFrame();
        drawText(text, x, 100);
        waitRetrace();
        presentFrame();
        x = std::int16_t(x - 2);
        keyTest();
    }
}

// The particle layer replaces backBuffer, then one fire pass over it.
void particleScene(void (*step)(), int firstFrame, int frames) {
    for (int frame = firstFrame; frame < frames; ++frame) {
        step();
        fireFrame();
        waitRetrace();
        presentFrame();
        keyTest();
    }
}

// Scene 4: the half-tone logo melts into the fire; two retraces per frame.
constexpr int fireAloneFrames = 50;
void fireAloneScene(int firstFrame) {
    for (int frame = firstFrame; frame < fireAloneFrames; ++frame) {
        fireFrame();
        presentFrame();
        waitRetrace();
        waitRetrace();
        keyTest();
    }
}

// Scenes 5 and 6: the captions stand over the fire.
constexpr int presentsFrames = 100;
void presentsScene(int firstFrame) {
    stillCaptionScene(presentsText, 140, 84, firstFrame, presentsFrames);
}

constexpr int titleFrames = 100;
void titleScene(int firstFrame) {
    stillCaptionScene(titleText, 80, 84, firstFrame, titleFrames);
}

// Scenes 7 and 14: the scroll text and the greetings.
constexpr int scrollerFrames = 800;
void scrollerScene(int firstFrame) {
    scrollingCaptionScene(scrollText, firstFrame, scrollerFrames);
}

constexpr int greetingsFrames = 875;
void greetingsScene(int firstFrame) {
    scrollingCaptionScene(greetingsText, firstFrame, greetingsFrames);
}

// Scenes 8 and 9: the swarm starts afresh, wanders, then falls.
constexpr int wanderFrames = 400;
void wanderScene(int firstFrame) {
    if (firstFrame == 0) initParticles();
    particleScene(particlesWander, firstFrame, wanderFrames);
}

constexpr int fallFrames = 100;
void fallScene(int firstFrame) {
    particleScene(particlesFall, firstFrame, fallFrames);
}

// Scene 15: "END" over the fire, the retrace wait before the present.
constexpr int endFrames = 20;
void endScene(int firstFrame) {
    for (int frame = firstFrame; frame < endFrames; ++frame) {
        fireFrame();
        drawText(endText, 156, 92);
        waitRetrace();
        presentFrame();
        keyTest();
    }
}

// ---- The scenes of one frame, and the flash ----------------------------------------------

void logoScene(int) {
    showLogo();
}

void halftoneLogoScene(int) {
    showLogoHalftone();
}

void flashScene(int) {
    fadeUp();
}

// Scene 16: "END" alone on black, the picture the END twist turns.
void endStill(int) {
    clearBackBuffer();
    drawText(endText, 148, 92);
    presentFrame();
}

}  // namespace

void seedRandom() {
    crtSeedRandom(dosCalendarSeconds() & 0xFFFF);
}

const Scene showScenes[sceneCount] = {
    {"logo", SceneKind::singleFrame, 1, nullptr, logoScene},
    {"logo twist", SceneKind::routine, twistFrames, nullptr, twistShowFrom},
    {"half-tone logo", SceneKind::singleFrame, 1, holdLogo, halftoneLogoScene},
    {"fire", SceneKind::frameLoop, fireAloneFrames, seedRandom, fireAloneScene},
    {"presents", SceneKind::frameLoop, presentsFrames, nullptr, presentsScene},
    {"title", SceneKind::frameLoop, titleFrames, nullptr, titleScene},
    {"scroller", SceneKind::frameLoop, scrollerFrames, nullptr, scrollerScene},
    {"wander", SceneKind::frameLoop, wanderFrames, nullptr, wanderScene},
    {"fall", SceneKind::frameLoop, fallFrames, nullptr, fallScene},
    {"plasma", SceneKind::routine, plasmaFrames, enterPlasmas, plasmaShowFrom},
    {"plasma rotation", SceneKind::routine, plasmaRotationFrames, nullptr, plasmaRotateShowFrom},
    {"flash", SceneKind::flash, 0, nullptr, flashScene},
    {"double plasma rotation", SceneKind::routine, doublePlasmaRotationFrames, reloadPlasmaPalette, doublePlasmaRotateShowFrom},
    {"greetings", SceneKind::frameLoop, greetingsFrames, enterGreetings, greetingsScene},
    {"END", SceneKind::frameLoop, endFrames, nullptr, endScene},
    {"END still", SceneKind::singleFrame, 1, nullptr, endStill},
    {"END twist", SceneKind::routine, twistFrames, nullptr, twistShowFrom},
};

void playScenes(int first, int firstFrame) {
    for (int scene = first; scene <= sceneCount; ++scene, firstFrame = 0) {
        const Scene& entry = showScenes[scene - 1];
        if (entry.before && firstFrame == 0) entry.before();
        entry.play(firstFrame);
    }
    exitShow();
}
