// farewell.cpp: the farewell, after the last scene or at the first key test that
// finds a keystroke: fast fade, text mode, the credits and the web address, the
// buffers released in the order they were obtained, exit code 0.
#include "display/fades.h"
#include "display/video.h"
#include "platform/machine.h"
#include "platform/services.h"
#include "show/settings.h"

namespace {

const char creditsText[] =
    "Nocturn by Quibex: code, logo, font and fire by the Quibex crew.\n"
    "Thanks for watching. No sound, as promised; the scroller knows why.\n";

}  // namespace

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
