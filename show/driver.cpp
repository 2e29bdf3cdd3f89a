// driver.cpp: the show's timeline.
//
// Start-up in text mode (banner, report, tables, hold, slow fade), then mode 13h and
// the seventeen scenes with the fades, clears and palette loads between them, then
// the farewell. The fire, caption and particle scenes are frame loops here; the
// logo, the twists and the plasmas are routines of their effects. The only result
// the show ever acts on is keyPressed's.
#include "show/driver.h"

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
#include "effects/trig.h"
#include "effects/twist.h"
#include "platform/machine.h"
#include "report/report.h"
#include "show/settings.h"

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

const char bannerText[] = "Quibex Nocturn 64K intro, for VGA and 386 or better.\n";
const char loadingText[] = "Loading...";
const char creditsText[] =
    "Nocturn by Quibex: code, logo, font and fire by the Quibex crew.\n"
    "Thanks for watching. No sound, as promised; the scroller knows why.\n";

constexpr std::uint16_t textHoldMs = 1500;
constexpr std::uint16_t logoHoldMs = 2000;

void keyTest() {
    if (keyPressed()) exitShow();
}

// Scene 4: the half-tone logo melts into the fire; two retraces per frame.
void fireAloneScene() {
    for (int frame = 0; frame < 50; ++frame) {
        fireFrame();
        presentFrame();
        waitRetrace();
        waitRetrace();
        keyTest();
    }
}

// Scenes 5 and 6: a still caption over the fire, presented before the retrace wait.
void stillCaptionScene(const char* text, std::int16_t x, std::int16_t y, int frames) {
    for (int frame = 0; frame < frames; ++frame) {
        fireFrame();
        drawText(text, x, y);
        presentFrame();
        waitRetrace();
        keyTest();
    }
}

// Scenes 7 and 14: a caption scrolling right to left by 2 pixels per frame from x = 310.
void scrollingCaptionScene(const char* text, int frames) {
    std::int16_t x = 310;
    for (int frame = 0; frame < frames; ++frame) {
        fireFrame();
        drawText(text, x, 100);
        waitRetrace();
        presentFrame();
        x = std::int16_t(x - 2);
        keyTest();
    }
}

// Scene 15: "END" over the fire, the retrace wait before the present.
void endScene() {
    for (int frame = 0; frame < 20; ++frame) {
        fireFrame();
        drawText(endText, 156, 92);
        waitRetrace();
        presentFrame();
        keyTest();
    }
}

// Scene 16: "END" alone on black, the picture the END twist turns.
void endStill() {
    clearBackBuffer();
    drawText(endText, 148, 92);
    presentFrame();
}

// Scenes 8 and 9: the particle layer replaces backBuffer, then one fire pass over it.
void particleScene(void (*step)(), int frames) {
    for (int frame = 0; frame < frames; ++frame) {
        step();
        fireFrame();
        waitRetrace();
        presentFrame();
        keyTest();
    }
}

}  // namespace

void allocateBuffers() {
    backBuffer = static_cast<FrameBuffer*>(dosAllocate(sizeof(FrameBuffer)));
    workBuffer = static_cast<FrameBuffer*>(dosAllocate(sizeof(FrameBuffer)));
    extraBuffer = static_cast<FrameBuffer*>(dosAllocate(sizeof(FrameBuffer)));
    if (!backBuffer || !workBuffer || !extraBuffer) {
        // Give back what was had; the show does not start without all three.
        dosRelease(backBuffer);
        dosRelease(workBuffer);
        dosRelease(extraBuffer);
        backBuffer = workBuffer = extraBuffer = nullptr;
        dosFatal("Not enough memory for the three 64001-byte frame buffers.");
    }
}

std::int16_t keyPressed() {
    return dosKeyWaiting() ? 1 : 0;
}

void delayMs(std::uint16_t milliseconds) {
    dosDelay(milliseconds);
}

void seedRandom() {
    crtSeedRandom(dosCalendarSeconds() & 0xFFFF);
}

void exitShow() {
    fadeOutFast();
    setVideoMode(3);
    dosPrintf("%s", creditsText);
    dosPrintf("Have a nice day and visit " NOCTURN_WEB_ADDRESS "\n");
    dosRelease(backBuffer);
    dosRelease(workBuffer);
    dosRelease(extraBuffer);
    backBuffer = workBuffer = extraBuffer = nullptr;
    dosExit(0);
}

void runShow() {
    dosPrintf("%s", bannerText);
    dosPrintf("%s", loadingText);
    reportSystem();
    buildTrigTables();
    delayMs(textHoldMs);
    fadeOutSlow();
    setVideoMode(0x13);
    clearScreen();
    clearBackBuffer();
    setPalette(&showPalette);

    showLogo();                                       // 1 logo scene
    twistShow();                                      // 2 logo twist
    delayMs(logoHoldMs);
    showLogoHalftone();                               // 3 half-tone logo
    seedRandom();
    fireAloneScene();                                 // 4 fire-alone scene
    stillCaptionScene(presentsText, 140, 84, 100);    // 5 presents scene
    stillCaptionScene(titleText, 80, 84, 100);        // 6 title scene
    scrollingCaptionScene(scrollText, 800);           // 7 scroller scene
    initParticles();
    particleScene(particlesWander, 400);              // 8 wander scene
    particleScene(particlesFall, 100);                // 9 fall scene
    fadeOutFast();
    clearScreen();
    clearBackBuffer();
    setPalette(&plasmaPalette);
    plasmaShow();                                     // 10 plasma scene
    plasmaRotateShow();                               // 11 plasma rotation scene
    fadeUp();                                         // 12 flash
    clearBackBuffer();
    setPalette(&plasmaPalette);
    doublePlasmaRotateShow();                         // 13 double plasma rotation scene
    fadeOutFast();
    clearScreen();
    clearBackBuffer();
    setPalette(&showPalette);
    scrollingCaptionScene(greetingsText, 875);        // 14 greetings scene
    endScene();                                       // 15 END scene
    endStill();                                       // 16 END still
    twistShow();                                      // 17 END twist
    exitShow();
}
