// options.h: the port's command line. (The show itself takes no arguments.)
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pc {

enum class Pace { refresh, free };

struct Screenshot {
    double seconds = 0;  // the moment of the clock
    std::string path;
};

struct Options {
    bool headless = false;
    std::optional<std::uint16_t> seed;
    std::optional<double> keyAtSeconds;
    std::string tracePath;
    Pace pace = Pace::refresh;
    bool fullscreen = false;
    int scale = 3;
    std::string recordPath;
    int recordFps = 0;  // 0: the refresh rate itself
    std::vector<Screenshot> screenshots;
    bool help = false;
    bool version = false;
};

// A bad command line; what() is the one line to print.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

Options parseOptions(const std::vector<std::string>& arguments);

// The file name ends in "." and the extension (any case).
bool hasExtension(const std::string& path, const std::string& extension);
// The video file's container and codec, from the name's extension: ".mkv" Matroska
// with FFV1 (lossless), ".mp4" MP4 with H.264 (yuv420p). Empty: neither.
std::string videoFormatFor(const std::string& path);
std::string usageText();

}  // namespace pc
