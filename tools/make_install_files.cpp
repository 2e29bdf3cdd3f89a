// make_install_files: the files `cmake --install` puts beside the program, made at
// build time from the program's own tables, so they never drift from it.
//
//   make_install_files manual OUTPUT.6     the manual page, from the option table of
//                                          --help and the player's keys
//   make_install_files icon SIZE OUTPUT.png  the desktop icon: the logo at 4:3 in a
//                                          SIZE x SIZE square, transparent above and below
//   make_install_files svg OUTPUT.svg      the same as a scalable icon: the logo's pixels
//                                          as rectangles, one a run of a colour in a row
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/options.h"
#include "display/palettes.h"
#include "effects/logo.h"
#include "player/controls.h"

namespace {

// Text for roff: backslashes and hyphens escaped, no line starting with a control
// character.
std::string roff(const std::string& text) {
    // Two passes: the first escapes characters, the second guards line starts. In one line ".a-b"
    // becomes "\&.a\-b".
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    // The guard has to come after the escaping, or its own backslash would be turned into "\e" and
    // printed. "\&" has no width, so it does no harm when the text ends up in the middle of a
    // line.
    std::string safe;
    bool lineStart = true;
    for (char c : out) {
        if (lineStart && (c == '.' || c == '\'')) safe += "\\&";
        safe += c;
        lineStart = c == '\n';
    }
    return safe;
}

// Only plain text goes through roff(); the requests and font changes are added as they are, since
// escaping would print them instead of obeying them.
std::string manual() {
    std::string page;
    page += ".TH NOCTURN 6 \"\" \"nocturn " NOCTURN_VERSION "\" \"Games Manual\"\n";
    page += ".SH NAME\nnocturn \\- the Nocturn 64K intro by Quibex, for VGA, ported\n";
    page += ".SH SYNOPSIS\n.B nocturn\n.RI [ OPTION ]...\n";
    page += ".SH DESCRIPTION\n" +
            roff("A faithful port of an MS-DOS 64K intro: a text-mode banner and machine report, then "
                 "320x200 256-colour scenes (logo and twist, fire with captions and scrollers, particles, "
                 "plasmas, rotating plasmas, greetings, END), and the credits back in text mode. It plays in a "
                 "window, in a terminal, or headless on a virtual clock, and records video. The show lasts 69 "
                 "seconds and has no sound.\n") +
            ".PP\n" +
            roff("As in the original, any key that is not one of the player's ends the show at its next frame: "
                 "it fades out and prints the credits. The window then keeps the credits up until it is closed "
                 "or another key is pressed; the player's keys still work there, so Left or Page Up undoes an "
                 "accidental key.\n");
    page += ".SH OPTIONS\n";
    for (const host::OptionEntry& entry : host::optionEntries()) {
        // .TP takes the next line as the tag and what follows as its indented body, so the name
        // and its argument must share one line, ended before the help.
        page += ".TP\n\\fB\\-\\-" + roff(entry.name) + "\\fR";
        if (entry.argument) page += " \\fI" + roff(entry.argument) + "\\fR";
        page += "\n";
        std::string help = entry.help;
        // Joining the lines before roff() sees them lets the formatter fill the help as one
        // paragraph, and leaves just its very first character to guard.
        std::replace(help.begin(), help.end(), '\n', ' ');
        page += roff(help) + "\n";
    }
    page += ".SH KEYS\n" + roff("In the window (the page has the same, with the browser's own fullscreen keys):\n");
    for (const player::KeyHelp& key : player::keyHelp()) {
        // Keys that work only on the page are left out, as the section speaks of the window.
        if (key.place == player::KeyPlace::page) continue;
        page += ".TP\n.B " + roff(key.keys) + "\n" + roff(key.what) + "\n";
    }
    page += ".SH EXIT STATUS\n" +
            roff("0 when the show has ended (by itself or by a key); 1 when an output could not be written or "
                 "no window can open; 2 for a bad command line; 128 plus the signal's number when a signal "
                 "ended it (a second Ctrl+C: 130).\n");
    page += ".SH FILES\n" +
            roff("F4 writes screenshots into the current folder, or into the one --screenshot-dir names.\n");
    return page;
}

// The logo as the show displays it (doubled pixels at 4:3, colours from the show's
// palette) in a square, each icon pixel the mean of the logo pixels under it.
void icon(int size, const std::string& path) {
    // Size 64 gives top 8 and height 48, exactly 4:3. When 8 does not divide the size, the picture
    // takes the remainder: 100 gives 12 and 76.
    const int top = size / 8, height = size - 2 * top;  // 4:3 in the square
    // Zero alpha everywhere: the bands above and below are never written again and so stay
    // transparent.
    std::vector<std::uint8_t> pixels(std::size_t(size) * size * 4, 0);
    constexpr int samples = 8;
    for (int y = top; y < top + height; ++y)
        for (int x = 0; x < size; ++x) {
            int sum[3] = {0, 0, 0};
            for (int sy = 0; sy < samples; ++sy)
                for (int sx = 0; sx < samples; ++sx) {
                    // Each icon pixel is probed on an 8 x 8 grid scaled to the 160 x 100 logo.
                    // Multiplying before dividing keeps the fraction, and the result stays in
                    // range: at size 64 the last probe is 511 * 160 / 512 = 159.
                    int lx = ((x * samples + sx) * 160) / (size * samples);
                    int ly = (((y - top) * samples + sy) * 100) / (height * samples);
                    const std::uint8_t* rgb = showPalette + logoPicture[ly * 160 + lx] * 3;
                    // Widens 6-bit palette levels to 8 bits by repeating the top bits, so 63
                    // becomes 255 and not 252, while 0 stays 0.
                    for (int c = 0; c < 3; ++c) sum[c] += (rgb[c] << 2) | (rgb[c] >> 4);
                }
            std::uint8_t* out = &pixels[(std::size_t(y) * size + x) * 4];
            for (int c = 0; c < 3; ++c) out[c] = std::uint8_t(sum[c] / (samples * samples));
            out[3] = 255;
        }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::perror(path.c_str());
        std::exit(1);
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no handlers given, libpng reports an error by jumping back here with a nonzero value,
    // so this must be set before the first call that writes.
    if (setjmp(png_jmpbuf(png))) {
        std::fprintf(stderr, "%s: cannot write the icon\n", path.c_str());
        std::exit(1);
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(size), png_uint_32(size), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Without interlacing one pass from the top row down is enough; each row is size * 4 bytes, as
    // the RGBA header promises.
    for (int y = 0; y < size; ++y) png_write_row(png, &pixels[std::size_t(y) * size * 4]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Buffered data may reach the disk only at the close, so a full disk can show up here first.
    if (std::fclose(file) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

// The logo's 160x100 pixels at 4:3 in a square of 160 (each pixel 1 wide and 1.2
// high, 20 free above and below): a path for each colour, a rectangle in it for each
// run of that colour in a row.
void svgIcon(const std::string& path) {
    std::string runs[256];
    char piece[48];
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 160;) {
            std::uint8_t colour = logoPicture[y * 160 + x];
            int end = x + 1;
            while (end < 160 && logoPicture[y * 160 + end] == colour) ++end;
            std::snprintf(piece, sizeof piece, "M%d %dh%dv1h-%dz", x, y, end - x, end - x);
            runs[colour] += piece;
            x = end;
        }
    std::string svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 160 160\" width=\"160\" height=\"160\" "
        "shape-rendering=\"crispEdges\">\n"
        "<g transform=\"translate(0 20) scale(1 1.2)\">\n";
    auto eight = [](std::uint8_t six) { return (six << 2) | (six >> 4); };
    for (int colour = 0; colour < 256; ++colour) {
        if (runs[colour].empty()) continue;
        const std::uint8_t* rgb = showPalette + colour * 3;
        std::snprintf(piece, sizeof piece, "<path fill=\"#%02x%02x%02x\" d=\"", eight(rgb[0]), eight(rgb[1]),
                      eight(rgb[2]));
        svg += piece + runs[colour] + "\"/>\n";
    }
    svg += "</g>\n</svg>\n";
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file || std::fwrite(svg.data(), 1, svg.size(), file) != svg.size() || std::fclose(file) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 2 && arguments[0] == "manual") {
        FILE* file = std::fopen(arguments[1].c_str(), "w");
        std::string text = manual();
        if (!file || std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fclose(file) != 0) {
            std::perror(arguments[1].c_str());
            return 1;
        }
        return 0;
    }
    if (arguments.size() == 3 && arguments[0] == "icon") {
        icon(std::atoi(arguments[1].c_str()), arguments[2]);
        return 0;
    }
    if (arguments.size() == 2 && arguments[0] == "svg") {
        svgIcon(arguments[1]);
        return 0;
    }
    std::fprintf(stderr, "usage: make_install_files manual OUTPUT.6 | icon SIZE OUTPUT.png | svg OUTPUT.svg\n");
    return 2;
}
