// bench_twist.cpp: one frame of the twist, to be read against BM_FrameCopy of the
// same run. The argument is the table index: 210 (frame 0, mirrored), 160 (frame 50,
// singular), 128 (frame 82, half turn), 0 (the identity, every source in bounds).
#include <benchmark/benchmark.h>

#include "bench_machine.h"

#include "display/video.h"
#include "effects/trig.h"
#include "effects/twist.h"
#include "pc/emulator.h"
#include "show/driver.h"

namespace {

void BM_TwistFrame(benchmark::State& state) {
    powerOnForBenchmark();
    for (int i = 0; i < framePixels; ++i) (*workBuffer)[i] = std::uint8_t(128 + i % 127);
    const auto index = std::int16_t(state.range(0));
    for (auto _ : state) {
        twistFrame(index);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * framePixels);
}
BENCHMARK(BM_TwistFrame)->Arg(210)->Arg(160)->Arg(128)->Arg(0);

}  // namespace
