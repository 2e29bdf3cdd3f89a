// bench_turns.cpp: the plasma rotations' resampling on its own, to be read against
// BM_FrameCopy of the same run: one turnField, or one sampleGrids of both fields,
// averaged over all 256 table steps of a turn (each iteration is one step's frame).
#include <benchmark/benchmark.h>

#include "bench_machine.h"

#include "display/video.h"
#include "effects/double_plasma_rotation.h"
#include "effects/plasma.h"
#include "effects/plasma_rotation.h"

namespace {

// Fills workBuffer and extraBuffer with a plasma each, then runs turn at step after step.
template <typename Turn>
void turnSteps(benchmark::State& state, Turn turn) {
    powerOnForBenchmark();
    std::uint8_t p = 32;
    plasmaField(workBuffer, 255, 0, p);
    plasmaField(extraBuffer, 128, 7, p);
    std::int16_t angle = 0;
    for (auto _ : state) {
        std::int16_t sine, cosine;
        turnFactors(angle, sine, cosine);
        turn(sine, cosine);
        stepAngle(angle);
        benchmark::ClobberMemory();
    }
}

void BM_TurnField(benchmark::State& state) {
    // A lambda, not the bare name: turnField is a template (of its word form), and
    // its name alone is no function to pass (clang 14 refuses it).
    turnSteps(state, [](std::int16_t sine, std::int16_t cosine) { turnField(sine, cosine); });
}
BENCHMARK(BM_TurnField);

void BM_SampleGrids(benchmark::State& state) {
    turnSteps(state, [](std::int16_t sine, std::int16_t cosine) { sampleGrids(workBuffer, extraBuffer, sine, cosine); });
}
BENCHMARK(BM_SampleGrids);

}  // namespace
