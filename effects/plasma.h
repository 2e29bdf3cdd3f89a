// plasma.h: the plasma field rule and the plasma scene, and the small pieces of
// motion and sampling that the two plasma rotations share.
#pragma once

#include <cstdint>

#include "display/video.h"

// Fills rows 0..198 of target from phases u and t (used modulo 256); p carries the
// feedback value in and out (the last pixel written). Row 199 is never written.
void plasmaField(FrameBuffer* target, std::int16_t u, std::int16_t t, std::uint8_t& p);
// The same field computed pixel after pixel exactly as the rule reads: the reference
// plasmaField is held to. The show uses plasmaField.
void plasmaFieldReference(FrameBuffer* target, std::int16_t u, std::int16_t t, std::uint8_t& p);
// The same field in the form for a 32-bit register machine (word_form.h): one chain.
// plasmaField calls it where that is the target's form; the tests call it everywhere.
void plasmaField32(FrameBuffer* target, std::int16_t u, std::int16_t t, std::uint8_t& p);
// The frames plasmaShow presents.
constexpr int plasmaFrames = 600;

// The plasma scene: plasmaFrames frames on backBuffer.
void plasmaShow();
// The same from frame firstFrame on, with backBuffer holding the frame before: the
// show started again where a frame begins (plasmaShow is plasmaShowFrom(0)).
void plasmaShowFrom(int firstFrame);
// The feedback value a field leaves for the next (plasmaField's p): its last pixel,
// row 198's last, which the field written before holds.
std::uint8_t fieldFeedback(const FrameBuffer* field);

// ---- Shared by the plasma rotation and the double plasma rotation ---------------------
// (The arithmetic of a turn itself is in effects/turn.h.)

// The field's phases after one frame: u falls by step and becomes 255 when it drops
// below 0, t rises by step and becomes 0 when it exceeds 255 (not the remainders).
void stepPhases(std::int16_t& u, std::int16_t& t, std::int16_t step);
// The turn's counter after one frame: up by one, back to 0 after 255.
void stepAngle(std::int16_t& angle);
// The frame's rotation factors, 7 fractional bits: both tables read at 255 - angle.
void turnFactors(std::int16_t angle, std::int16_t& sine, std::int16_t& cosine);
