// bench_main.cpp: runs the benchmarks with every figure also given as a ratio to one
// 64000-byte block copy (BM_FrameCopy) measured in the same run, in the counter
// "x_copy": the block copy first, then the benchmarks asked for. A figure per frame
// (the counter "frame") is read per frame; the whole-show runs, which count in real
// time ("x_real_time"), get no ratio.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

double nanoseconds(const benchmark::BenchmarkReporter::Run& run) {
    double time = run.GetAdjustedRealTime();
    switch (run.time_unit) {
    case benchmark::kSecond: return time * 1e9;
    case benchmark::kMillisecond: return time * 1e6;
    case benchmark::kMicrosecond: return time * 1e3;
    default: return time;
    }
}

bool isSpread(const benchmark::BenchmarkReporter::Run& run) {
    return run.run_type == benchmark::BenchmarkReporter::Run::RT_Aggregate && run.aggregate_name != "mean" &&
           run.aggregate_name != "median";
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    bool ReportContext(const Context& context) override {
        if (contextShown_) return true;
        contextShown_ = true;
        return ConsoleReporter::ReportContext(context);
    }
    void ReportRuns(const std::vector<Run>& reports) override {
        std::vector<Run> runs = reports;
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_name.function_name != "BM_FrameCopy" || isSpread(run)) continue;
            // The median of repetitions when there is one, else the last measurement.
            if (run.aggregate_name == "median" || copyFromMedian_ == false) copyNanoseconds_ = nanoseconds(run);
            if (run.aggregate_name == "median") copyFromMedian_ = true;
        }
        for (Run& run : runs) {
            if (run.error_occurred || isSpread(run) || copyNanoseconds_ <= 0 || run.counters.count("x_real_time"))
                continue;
            auto frame = run.counters.find("frame");
            double figure = frame != run.counters.end() ? frame->second.value * 1e9 : nanoseconds(run);
            run.counters["x_copy"] = benchmark::Counter(figure / copyNanoseconds_);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void resetCopy() { copyFromMedian_ = false; }

private:
    bool contextShown_ = false;
    double copyNanoseconds_ = 0;
    bool copyFromMedian_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    const std::string asked = benchmark::GetBenchmarkFilter();
    benchmark::RunSpecifiedBenchmarks(&reporter, "^BM_FrameCopy$");
    reporter.resetCopy();
    benchmark::RunSpecifiedBenchmarks(&reporter, asked.empty() ? std::string(".") : asked);
    benchmark::Shutdown();
    return 0;
}
