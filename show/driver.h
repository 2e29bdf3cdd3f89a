// driver.h: the show's entry: the buffers, the start-up in text mode, then the scenes
// (show/scenes.h) and the farewell (platform/services.h).
#pragma once

#include "platform/services.h"

// Obtains backBuffer, workBuffer and extraBuffer (zero-filled); runs before runShow.
void allocateBuffers();
// The show: text screen, seventeen scenes, farewell. Never returns.
[[noreturn]] void runShow();
