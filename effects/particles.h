// particles.h: the swarm of 600 particles drawn into the particle layer (workBuffer).
#pragma once

#include <cstdint>

struct Particle {
    std::int16_t x;       // column, 0..319 after every step
    std::int16_t y;       // row, 0..199 after every step
    std::int16_t colour;  // palette index; its low 8 bits are drawn
};

constexpr int particleCount = 600;
extern Particle particles[particleCount];

// Every particle to (160, 199) with colour 255.
void initParticles();
// Random walk in both directions, then the layer is drawn and copied over backBuffer.
void particlesWander();
// Random walk across and falling down, then the layer is drawn and copied over backBuffer.
void particlesFall();
// The same steps with every draw taken on its own as the rule reads: the references
// particlesWander and particlesFall are held to.
void particlesWanderReference();
void particlesFallReference();
