// bench_frame.cpp: the frame operations every scene is built from, and the yardstick
// the effects' benchmarks are read against: one 64000-byte block copy, the cost of
// touching one frame.
#include <benchmark/benchmark.h>

#include "bench_machine.h"

#include <cstring>

#include "display/video.h"
#include "pc/emulator.h"
#include "show/driver.h"

namespace {

void BM_FrameCopy(benchmark::State& state) {
    static std::uint8_t source[64000], destination[64000];
    for (auto _ : state) {
        std::memcpy(destination, source, sizeof destination);
        benchmark::DoNotOptimize(destination);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 64000);
}
BENCHMARK(BM_FrameCopy);

void BM_ClearBackBuffer(benchmark::State& state) {
    powerOnForBenchmark();
    for (auto _ : state) {
        clearBackBuffer();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ClearBackBuffer);

void BM_CopyFrame(benchmark::State& state) {
    powerOnForBenchmark();
    for (auto _ : state) {
        copyFrame(workBuffer, backBuffer);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyFrame);

// presentFrame with the pacing lifted: the copy into video memory and the bookkeeping.
void BM_PresentFrame(benchmark::State& state) {
    powerOnForBenchmark();
    for (auto _ : state) {
        presentFrame();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PresentFrame);

void BM_ClearScreen(benchmark::State& state) {
    powerOnForBenchmark();
    for (auto _ : state) {
        clearScreen();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ClearScreen);

}  // namespace
