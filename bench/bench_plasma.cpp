// bench_plasma.cpp: the plasma scenes, read against BM_FrameCopy in the same run.
// One field pass on its own, and one whole frame of each scene (field or fields,
// resampling, present, clear, key test), timed over a whole scene routine and given
// per frame in the "frame" counter.
#include <benchmark/benchmark.h>

#include "bench_machine.h"

#include "display/video.h"
#include "effects/double_plasma_rotation.h"
#include "effects/plasma.h"
#include "effects/plasma_rotation.h"
#include "effects/trig.h"
#include "pc/emulator.h"
#include "show/driver.h"

namespace {

void BM_PlasmaField(benchmark::State& state) {
    powerOnForBenchmark();
    std::uint8_t p = 32;
    std::int16_t t = 0;
    for (auto _ : state) {
        plasmaField(workBuffer, std::int16_t(255 - t), t, p);
        t = std::int16_t((t + 1) & 255);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlasmaField);

void sceneFrames(benchmark::State& state, void (*routine)(), int frames) {
    powerOnForBenchmark();
    for (auto _ : state) {
        routine();
        benchmark::ClobberMemory();
    }
    state.counters["frame"] =
        benchmark::Counter(double(frames), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PlasmaSceneFrame(benchmark::State& state) {
    sceneFrames(state, plasmaShow, plasmaFrames);
}
BENCHMARK(BM_PlasmaSceneFrame)->Unit(benchmark::kMillisecond);

void BM_PlasmaRotationFrame(benchmark::State& state) {
    sceneFrames(state, plasmaRotateShow, plasmaRotationFrames);
}
BENCHMARK(BM_PlasmaRotationFrame)->Unit(benchmark::kMillisecond);

void BM_DoublePlasmaRotationFrame(benchmark::State& state) {
    sceneFrames(state, doublePlasmaRotateShow, doublePlasmaRotationFrames);
}
BENCHMARK(BM_DoublePlasmaRotationFrame)->Unit(benchmark::kMillisecond);

}  // namespace
