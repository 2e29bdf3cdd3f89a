// particles.cpp: the swarm of 600 particles.
//
// Each step moves every particle by a random walk, clears the particle layer
// (workBuffer's 64000 pixels; its spare byte is left alone), draws every particle as
// one pixel and copies the layer over the whole of backBuffer. Keeps the particles'
// positions between steps (and from the wander scene into the fall scene); the layer
// is rebuilt from nothing every time.
#include "effects/particles.h"

#include <cstring>

#include "display/video.h"
#include "platform/machine.h"

Particle particles[particleCount];

namespace {

constexpr std::int16_t rightmostColumn = screenWidth - 1;
constexpr std::int16_t bottomRow = screenHeight - 1;

// One draw picks the direction, the next the distance (0 to 3).
void walk(std::int16_t& coordinate) {
    if (crtRandom() % 2 == 0)
        coordinate = std::int16_t(coordinate + crtRandom() % 4);
    else
        coordinate = std::int16_t(coordinate - crtRandom() % 4);
}

// The same step from two draws taken beforehand, without a branch on the coin: the
// draws are 0 to 32767, so % 2 and % 4 are the low bits, and the distance is negated
// (x ^ -1) + 1 when the coin is odd.
inline void walk(std::int16_t& coordinate, int direction, int distance) {
    const int odd = -(direction & 1);
    coordinate = std::int16_t(coordinate + (((distance & 3) ^ odd) - odd));
}

// clamp, always inlined for the fast forms (a call of it cost as much as its tests).
[[gnu::always_inline]] inline void clampInline(Particle& p) {
    if (p.x < 0) p.x = 0;
    if (p.y < 0) p.y = 0;
    if (p.x > rightmostColumn) p.x = rightmostColumn;
    if (p.y > bottomRow) p.y = bottomRow;
}

void clamp(Particle& p) {
    if (p.x < 0) p.x = 0;
    if (p.y < 0) p.y = 0;
    if (p.x > rightmostColumn) p.x = rightmostColumn;
    if (p.y > bottomRow) p.y = bottomRow;
}

// Clear the layer, draw every particle into it (a later one overwrites an earlier
// one on the same pixel) and let it replace backBuffer.
void drawLayer() {
    std::uint8_t* layer = *workBuffer;
    for (int i = 0; i < framePixels; ++i) layer[i] = 0;
    for (const Particle& p : particles) layer[p.y * screenWidth + p.x] = std::uint8_t(p.colour & 0xFF);
    copyFrame(backBuffer, workBuffer);
}

}  // namespace

void initParticles() {
    for (Particle& p : particles) p = Particle{160, bottomRow, 255};
}

void particlesWanderReference() {
    for (Particle& p : particles) {
        walk(p.x);
        walk(p.y);
        clamp(p);
    }
    drawLayer();
}

void particlesFallReference() {
    for (Particle& p : particles) {
        walk(p.x);
        p.y = std::int16_t(p.y + crtRandom() % 4);  // the fall never rises
        clamp(p);
    }
    drawLayer();
}

// The fast forms take the draws of a batch of particles at once (crtRandomDraws), in
// the order the references take them one by one, and the same steps follow. Their
// layer is drawn into both buffers at once (each cleared, then every particle written
// to both in the same order), which leaves both as the reference's clear, draw and
// copy do, in two clears instead of a clear and a copy.
namespace {

constexpr int batchParticles = 40;
static_assert(particleCount % batchParticles == 0);

void drawLayerTwice() {
    std::uint8_t* layer = *workBuffer;
    std::uint8_t* frame = *backBuffer;
    fillDwords(layer, 0, framePixels / 4);
    fillDwords(frame, 0, framePixels / 4);
    for (const Particle& p : particles) {
        // y * 320 as y * 256 + y * 64: the compiler would fold the two back into an imul
        // (25 of a 486's cycles) but for the empty asm between them.
        int rowStart = p.y << 8;
#if defined(__i386__) && defined(__GNUC__)
        asm("" : "+r"(rowStart));
#endif
        const int offset = rowStart + (rowStart >> 2) + p.x;
        const auto colour = std::uint8_t(p.colour & 0xFF);
        layer[offset] = colour;
        frame[offset] = colour;
    }
}

}  // namespace

void particlesWander() {
    std::int16_t draws[batchParticles * 4];
    for (int first = 0; first < particleCount; first += batchParticles) {
        crtRandomDraws(draws, batchParticles * 4);
        for (int k = 0; k < batchParticles; ++k) {
            Particle& p = particles[first + k];
            walk(p.x, draws[4 * k], draws[4 * k + 1]);
            walk(p.y, draws[4 * k + 2], draws[4 * k + 3]);
            clampInline(p);
        }
    }
    drawLayerTwice();
}

void particlesFall() {
    std::int16_t draws[batchParticles * 3];
    for (int first = 0; first < particleCount; first += batchParticles) {
        crtRandomDraws(draws, batchParticles * 3);
        for (int k = 0; k < batchParticles; ++k) {
            Particle& p = particles[first + k];
            walk(p.x, draws[3 * k], draws[3 * k + 1]);
            p.y = std::int16_t(p.y + (draws[3 * k + 2] & 3));  // a draw is 0 to 32767: % 4 is & 3, no idiv
            clampInline(p);
        }
    }
    drawLayerTwice();
}
