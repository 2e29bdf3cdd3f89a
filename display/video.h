// video.h: the display device and the frame buffers.
//
// The show's only contact with the video hardware: mode switches, the palette
// registers, the vertical retrace and video memory. Every picture is composed in
// backBuffer and reaches the screen only through presentFrame.
#pragma once

#include <cstdint>

// 320x200 pixels, row-major from the top (pixel (x, y) at y * 320 + x), each a
// palette index; then one spare byte that nothing writes (the fire reads it).
constexpr int screenWidth = 320;
constexpr int screenHeight = 200;
constexpr int framePixels = screenWidth * screenHeight;
using FrameBuffer = std::uint8_t[framePixels + 1];

// 768 bytes: entries 0 to 255, each red, green, blue, each 0 to 63.
using Palette = std::uint8_t[768];

// The frame being composed and presented.
extern FrameBuffer* backBuffer;
// The source picture of the twist and the rotations, the first plasma field, the particle layer.
extern FrameBuffer* workBuffer;
// The second plasma field of the double rotation.
extern FrameBuffer* extraBuffer;

// Mode 13h video memory: 64000 bytes laid out like a FrameBuffer's pixels.
extern std::uint8_t* const vgaMemory;

void setVideoMode(std::uint16_t mode);
void clearScreen();
void waitRetrace();
void setPalette(const Palette* palette);
void readDacEntry(std::uint8_t index, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue);
void writeDacEntry(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
void clearBackBuffer();
void presentFrame();
void copyFrame(FrameBuffer* destination, const FrameBuffer* source);

// count dwords of value from target on, for the hot paths' clears. On a 486 `rep stosl`
// takes 4 cycles a dword, a store 1 (and two of them pair on a Pentium): where the
// target is a 32-bit x86 this is an unrolled loop of stores, 8 dwords a pass.
void fillDwords(void* target, std::uint32_t value, int count);
