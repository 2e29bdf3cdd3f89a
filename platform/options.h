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
std::string usageText();

}  // namespace pc
