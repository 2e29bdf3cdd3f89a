// particles.cpp: the particle swarm. (Not yet written.)
#include "effects/particles.h"

Particle particles[particleCount];
void initParticles() {}
void particlesWander() {}
void particlesFall() {}
