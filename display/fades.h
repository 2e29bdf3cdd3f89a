// fades.h: the palette fades. They change the DAC only, never a pixel.
#pragma once

// 64 steps of 50 ms, every component above 1 down by one (the start-up's text screen).
void fadeOutSlow();
// 64 steps of 5 ms, every component above 1 down by one.
void fadeOutFast();
// 64 steps of 5 ms, every component below 63 up by one: the flash to white.
void fadeUp();
