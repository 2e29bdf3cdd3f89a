// driver.cpp: the show's entry.
//
// Start-up in text mode (banner, report, tables, hold, slow fade), then mode 13h and
// the seventeen scenes of the scene table (show/scenes.cpp), then the farewell
// (show/farewell.cpp). The only result the show ever acts on is keyPressed's.
#include "show/driver.h"

#include "display/fades.h"
#include "display/palettes.h"
#include "display/video.h"
#include "effects/trig.h"
#include "platform/machine.h"
#include "report/report.h"
#include "show/scenes.h"

namespace {

const char bannerText[] = "Quibex Nocturn 64K intro, for VGA and 386 or better.\n";
const char loadingText[] = "Loading...";

constexpr std::uint16_t textHoldMs = 1500;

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
    playScenes(1);
}
