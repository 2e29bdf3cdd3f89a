// term_reference.cpp: what a terminal shows of the show when nothing delays it, for
// term_harness --match: the show played headless (on its virtual clock, as every run of
// the seed plays it, whatever the machine's load), each scanned-out picture that looks
// different drawn by the terminal's own painter (desktop/terminal_painter.h) at its
// moment on the show's clock, into the scripted terminal's screen of cells
// (tools/term_screen.h), and written as term_harness --pictures writes its pictures: each
// moment in milliseconds of the show's clock, then each cell's colour as a whole.
//   term_reference [--size CxR] [--colours 256|truecolour] [--symbols halves|quadrants|sextants]
//                  [--seed N] [--key-at SECONDS] FILE
// The defaults: 100x40 cells of 10x20 pixels, 256 colours, quadrants (what xterm is
// drawn with), seed 1. Exits with 0, 2 on a bad command line or a file it cannot write,
// 1 when the show fails (no file is left then).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>

#include "desktop/terminal_painter.h"
#include "pc/emulator.h"
#include "tools/term_screen.h"
#include "timeline/run.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: term_reference [--size CxR] [--colours 256|truecolour] "
                         "[--symbols halves|quadrants|sextants] [--seed N] [--key-at SECONDS] FILE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int columns = 100, rows = 40;
    desktop::TerminalDrawing drawing;
    drawing.depth = desktop::ColourDepth::indexed256;
    drawing.symbols = desktop::SymbolSet::quadrants;
    pc::Setup setup;
    setup.mirrorConsole = false;
    setup.seed = 1;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 == argc && a.rfind("--", 0) != 0) {
            path = argv[i];
            break;
        }
        if (i + 1 >= argc) return usage();
        std::string v = argv[++i];
        if (a == "--size") {
            if (std::sscanf(v.c_str(), "%dx%d", &columns, &rows) != 2 || columns < 1 || rows < 1) return usage();
        } else if (a == "--colours" && (v == "256" || v == "truecolour")) {
            drawing.depth = v == "256" ? desktop::ColourDepth::indexed256 : desktop::ColourDepth::trueColour;
        } else if (a == "--symbols" && (v == "halves" || v == "quadrants" || v == "sextants")) {
            drawing.symbols = v == "halves"      ? desktop::SymbolSet::halves
                              : v == "quadrants" ? desktop::SymbolSet::quadrants
                                                 : desktop::SymbolSet::sextants;
        } else if (a == "--seed") {
            setup.seed = std::uint16_t(std::atoi(v.c_str()));
        } else if (a == "--key-at") {
            setup.keyAt = pc::secondsToTicks(std::atof(v.c_str()));
        } else {
            return usage();
        }
    }
    if (!path) return usage();
    std::FILE* file = std::fopen(path, "wb");
    if (!file) {
        std::perror(path);
        return 2;
    }

    desktop::TerminalPainter painter(drawing);
    painter.resize({columns, rows, 10, 20});
    termharness::Screen screen(columns, rows);
    screen.onAlternate = true;
    std::string out;
    // Draws a picture at its moment on the show's clock.
    auto draw = [&](const pc::ScanOut& picture, std::int64_t ticks) {
        out.clear();
        painter.paint(picture, out);
        if (out.empty()) return;
        screen.take(out.data(), out.size());
        long long at = ticks / pc::ticksPerMs;
        std::fwrite(&at, sizeof at, 1, file);
        std::fwrite(screen.shade.data(), sizeof screen.shade[0], screen.shade.size(), file);
    };
    try {
        timeline::powerOn(setup);
        pc::ScanOut last;
        bool any = false;
        pc::setScanOutSink([&](const pc::ScanOut& picture) {
            if (any && pc::samePicture(picture, last)) return;
            last = picture;
            any = true;
            draw(picture, pc::scanOutTime(picture.refresh));
        });
        timeline::runProcess();
        pc::setScanOutSink(nullptr);
        // The farewell's text screen, which a backend shows as the show ends.
        draw(pc::currentPicture(), pc::now());
    } catch (const std::exception& error) {
        // No half-written reference left as if it were one.
        std::fprintf(stderr, "term_reference: %s\n", error.what());
        std::fclose(file);
        std::remove(path);
        return 1;
    }
    if (std::fclose(file) != 0) {
        std::perror(path);
        std::remove(path);
        return 2;
    }
    return 0;
}
