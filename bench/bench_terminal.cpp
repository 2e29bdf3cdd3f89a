// bench_terminal.cpp: the terminal's renderer on each scene of the show (seed 1), as
// nocturn --terminal draws it in a terminal of 160x60 cells in block symbols, in 256
// colours (second argument 0) and 24-bit colour (1). Every refresh the scene scans
// out is offered, as if the terminal kept up; one that looks the same as the last one
// drawn is not drawn, every other one is converted (on one thread, as the player
// converts: 24-bit colour our own way, 256 colours by Chafa) and diffed against the
// last one drawn.
// Counters: "frame" the time per drawn picture (read against BM_FrameCopy in
// "x_copy"), "drawn" the pictures drawn, "bytes_per_s" what the terminal is sent per
// second of the scene, "bytes_per_picture" per picture drawn, "whole_bytes_per_s"
// what it would be sent if every picture were sent whole. The farewell is its one
// final picture.
#include <benchmark/benchmark.h>

#include <chafa.h>

#include <map>
#include <vector>

#include "capture/scenes.h"
#include "desktop/terminal_blocks.h"
#include "desktop/terminal_painter.h"
#include "pc/emulator.h"
#include "pc/render.h"
#include "timeline/run.h"

namespace {

constexpr double refreshesPerSecond = 25175000.0 / (800.0 * 449.0);
const desktop::TerminalSize benchSize{160, 60, 10, 20};

struct ScenePictures {
    pc::ScanOut before;                  // the last different picture before the scene
    std::vector<pc::ScanOut> changes;   // the scene's refreshes that look different
    std::int64_t refreshes = 0;          // all of the scene's refreshes
};

// The show played headless once, keeping one scene's pictures.
const ScenePictures& picturesOf(int scene) {
    static std::map<int, ScenePictures> cache;
    auto found = cache.find(scene);
    if (found != cache.end()) return found->second;
    ScenePictures& pictures = cache[scene];
    pc::Setup setup;
    setup.mirrorConsole = false;
    setup.seed = 1;
    timeline::powerOn(setup);
    pc::ScanOut last;
    bool any = false;
    pc::setScanOutSink([&](const pc::ScanOut& picture) {
        bool changed = !any || !pc::samePicture(picture, last);
        if (capture::sceneIndex(picture.mode, picture.presents) == scene) {
            ++pictures.refreshes;
            if (changed) pictures.changes.push_back(picture);
        } else if (changed && pictures.refreshes == 0) {
            pictures.before = picture;
        }
        if (changed) last = picture;
        any = true;
    });
    timeline::runProcess();
    pc::setScanOutSink(nullptr);
    // The farewell's text screen is scanned out by the backend after the end.
    if (scene == capture::farewellScene) {
        pictures.changes.push_back(pc::currentPicture());
        pictures.refreshes = 1;
    }
    return pictures;
}

void BM_TerminalScene(benchmark::State& state) {
    int scene = int(state.range(0));
    desktop::ColourDepth depth = state.range(1) ? desktop::ColourDepth::trueColour : desktop::ColourDepth::indexed256;
    const ScenePictures& pictures = picturesOf(scene);
    state.SetLabel(capture::sceneName(scene));
    if (pictures.changes.empty()) {
        state.SkipWithError("the scene scans out nothing");
        return;
    }
    // On one thread, as the player converts.
    chafa_set_n_threads(1);
    desktop::TerminalDrawing drawing;
    drawing.depth = depth;
    drawing.symbols = desktop::SymbolSet::sextants;
    desktop::TerminalPainter painter(drawing);
    std::string out;
    out.reserve(1 << 20);
    // Every picture sent whole, for comparison.
    double wholeBytes = 0;
    for (const pc::ScanOut& picture : pictures.changes) {
        painter.resize(benchSize);
        out.clear();
        painter.paint(picture, out);
        wholeBytes += double(out.size());
    }
    double bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        painter.resize(benchSize);
        out.clear();
        painter.paint(pictures.before, out);
        bytes = 0;
        state.ResumeTiming();
        for (const pc::ScanOut& picture : pictures.changes) {
            out.clear();
            painter.paint(picture, out);
            bytes += double(out.size());
        }
        benchmark::DoNotOptimize(out.data());
    }
    double seconds = double(pictures.refreshes) / refreshesPerSecond;
    double drawn = double(pictures.changes.size());
    state.counters["frame"] =
        benchmark::Counter(drawn, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["drawn"] = drawn;
    state.counters["bytes_per_s"] = benchmark::Counter(bytes / seconds, benchmark::Counter::kDefaults,
                                                       benchmark::Counter::kIs1024);
    state.counters["bytes_per_picture"] =
        benchmark::Counter(bytes / drawn, benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
    state.counters["whole_bytes_per_s"] = benchmark::Counter(wholeBytes / seconds, benchmark::Counter::kDefaults,
                                                             benchmark::Counter::kIs1024);
}
BENCHMARK(BM_TerminalScene)
    ->ArgsProduct({benchmark::CreateDenseRange(capture::startUpScene, capture::farewellScene, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Kitty graphics: every picture of the scene that looks different, sent whole as
// kitty's image, in a terminal of 120x45 cells of 9x18 pixels (kitty's own under the
// emulator test), with the drawing the terminal's environment chooses for kitty.
// Counters: "frame" the time per picture, "bytes_per_picture" what one picture sends.
void BM_TerminalKitty(benchmark::State& state) {
    int scene = int(state.range(0));
    const ScenePictures& pictures = picturesOf(scene);
    state.SetLabel(capture::sceneName(scene));
    if (pictures.changes.empty()) {
        state.SkipWithError("the scene scans out nothing");
        return;
    }
    desktop::TerminalEnvironment environment;
    environment.kitty = environment.trueColour = true;
    desktop::TerminalDrawing drawing = desktop::chooseDrawing(host::Options{}, {}, environment);
    ChafaTermDb* database = chafa_term_db_get_default();
    ChafaTermInfo* terminal = chafa_term_db_get_fallback_info(database);
    desktop::TerminalPainter painter(drawing, terminal);
    chafa_term_info_unref(terminal);
    std::string out;
    double bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const pc::ScanOut& picture : pictures.changes) {
            painter.resize({120, 45, 9, 18});
            out.clear();
            painter.paint(picture, out);
            bytes += double(out.size());
        }
        benchmark::DoNotOptimize(out.data());
    }
    double drawn = double(pictures.changes.size());
    state.counters["frame"] =
        benchmark::Counter(drawn, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["bytes_per_picture"] =
        benchmark::Counter(bytes / drawn, benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
}
BENCHMARK(BM_TerminalKitty)
    ->DenseRange(capture::startUpScene, capture::farewellScene, 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The conversion alone, of every picture of the scene that looks different, into
// 160x60 cells of sextants in 24-bit colour, on one thread: by Chafa (second argument
// 0), the reference, and our own way (1, desktop/terminal_blocks.h), which the player
// uses (here without its keeping of the last conversion). Counter: "frame", the time
// per picture.
void BM_TerminalCells(benchmark::State& state) {
    int scene = int(state.range(0));
    const ScenePictures& pictures = picturesOf(scene);
    state.SetLabel(std::string(capture::sceneName(scene)) + (state.range(1) ? ", ours" : ", Chafa's"));
    std::vector<pc::RgbImage> images;
    for (const pc::ScanOut& picture : pictures.changes) {
        if (picture.mode != 0x13) continue;
        images.emplace_back();
        pc::renderPicture(picture, images.back());
    }
    if (images.empty()) {
        state.SkipWithError("the scene has no graphics");
        return;
    }
    chafa_set_n_threads(1);
    desktop::PictureConverter chafa(desktop::PixelMode::symbols, desktop::ColourDepth::trueColour,
                                    desktop::SymbolSet::sextants);
    desktop::BlockConverter ours(desktop::SymbolSet::sextants);
    desktop::CellPicture cells;
    for (auto _ : state) {
        for (const pc::RgbImage& image : images) {
            if (state.range(1))
                ours.toCells(image, benchSize.columns, benchSize.rows, desktop::ColourDepth::trueColour, cells);
            else
                chafa.toCellsByChafa(image, benchSize.columns, benchSize.rows, cells);
        }
        benchmark::DoNotOptimize(cells.cells.data());
    }
    state.counters["frame"] = benchmark::Counter(double(images.size()), benchmark::Counter::kIsIterationInvariantRate |
                                                                            benchmark::Counter::kInvert);
}
BENCHMARK(BM_TerminalCells)
    ->ArgsProduct({{2, 4, 7, 10, 13}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
