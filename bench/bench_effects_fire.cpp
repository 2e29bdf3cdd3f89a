// bench_effects_fire.cpp: one frame's work of the fire, caption and particle scenes:
// a fire step, the greetings drawn at a scrolling position, a wander and a fall step.
// Read against BM_FrameCopy in the same run.
#include <benchmark/benchmark.h>

#include "bench_machine.h"

#include "display/video.h"
#include "effects/fire.h"
#include "effects/font.h"
#include "effects/particles.h"
#include "pc/emulator.h"
#include "platform/machine.h"
#include "show/scenes.h"

namespace {

void powerOnSeeded() {
    powerOnForBenchmark();
    crtSeedRandom(1);
}

// A fire that has burnt for a while, so the pass averages a real flame.
void BM_FireFrame(benchmark::State& state) {
    powerOnSeeded();
    clearBackBuffer();
    for (int frame = 0; frame < 50; ++frame) fireFrame();
    for (auto _ : state) {
        fireFrame();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FireFrame);

// Frame 300 of the greetings scene: all 175 cells visited, about 40 on screen.
void BM_DrawTextGreetings(benchmark::State& state) {
    powerOnSeeded();
    for (auto _ : state) {
        drawText(greetingsText, 310 - 2 * 300, 100);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DrawTextGreetings);

// A wander or a fall step on a swarm that has spread for 100 wander steps.
void BM_ParticleStep(benchmark::State& state, void (*step)()) {
    powerOnSeeded();
    initParticles();
    for (int warmUp = 0; warmUp < 100; ++warmUp) particlesWander();
    for (auto _ : state) {
        step();
        benchmark::ClobberMemory();
    }
}
BENCHMARK_CAPTURE(BM_ParticleStep, Wander, particlesWander);
BENCHMARK_CAPTURE(BM_ParticleStep, Fall, particlesFall);

}  // namespace
