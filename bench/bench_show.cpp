// bench_show.cpp: the whole show, headless on the virtual clock, as a user runs it:
// with no output, with the regression trace, and recorded to a lossless video. The
// counter "x_real_time" is the show's length on the clock over the wall time it took:
// how many times faster than real time the run is.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "capture/capture.h"
#include "capture/trace.h"
#include "pc/emulator.h"
#include "timeline/run.h"

namespace {

pc::Setup showSetup() {
    pc::Setup setup;
    setup.mirrorConsole = false;
    setup.seed = 1;
    return setup;
}

std::string temporaryPath(const char* name) {
    return "/tmp/nocturn_bench_" + std::to_string(getpid()) + "_" + name;
}

// One run; returns the show's length on the clock in seconds.
double runShow(const pc::Setup& setup) {
    timeline::powerOn(setup);
    timeline::runProcess();
    return double(pc::now()) / double(pc::ticksPerSecond);
}

void report(benchmark::State& state, double showSeconds) {
    state.counters["show_s"] = showSeconds;
    state.counters["x_real_time"] = benchmark::Counter(showSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ShowHeadless(benchmark::State& state) {
    double seconds = 0;
    for (auto _ : state) seconds = runShow(showSetup());
    report(state, seconds);
}
BENCHMARK(BM_ShowHeadless)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ShowWithTrace(benchmark::State& state) {
    pc::Setup setup = showSetup();
    std::string path = temporaryPath("trace.txt");
    double seconds = 0;
    for (auto _ : state) {
        setup.recorder = capture::openTrace(path);
        seconds = runShow(setup);
    }
    std::remove(path.c_str());
    report(state, seconds);
}
BENCHMARK(BM_ShowWithTrace)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every refresh rendered at 640x400 and encoded by ffmpeg (FFV1), including the final
// picture's second and ffprobe's check of the file.
void BM_ShowToMkv(benchmark::State& state) {
    std::string path = temporaryPath("show.mkv");
    double seconds = 0;
    for (auto _ : state) {
        capture::VideoRecorder video(path, 0);
        try {
            video.start();
        } catch (const capture::CaptureError& error) {
            state.SkipWithError(error.what());
            return;
        }
        std::int64_t lastRefresh = -1;
        auto sink = [&](const pc::ScanOut& picture) {
            lastRefresh = picture.refresh;
            video.onScanOut(picture);
        };
        pc::setScanOutSink(sink);
        seconds = runShow(showSetup());
        pc::setScanOutSink(nullptr);
        capture::scanOutFinalPicture(pc::now(), lastRefresh, sink);
        try {
            video.finish();
        } catch (const capture::CaptureError& error) {
            state.SkipWithError(error.what());
            return;
        }
    }
    std::remove(path.c_str());
    report(state, seconds);
}
BENCHMARK(BM_ShowToMkv)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

}  // namespace
