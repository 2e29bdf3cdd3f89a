// double_plasma_rotation.h: the double plasma rotation scene.
#pragma once

// 384 frames: two plasma fields, mirrored and turned, interleaved as a checkerboard.
void doublePlasmaRotateShow();
