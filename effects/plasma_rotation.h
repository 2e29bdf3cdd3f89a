// plasma_rotation.h: the plasma rotation scene.
#pragma once

// 384 frames: a plasma field in workBuffer, shown turned about the screen centre.
void plasmaRotateShow();
