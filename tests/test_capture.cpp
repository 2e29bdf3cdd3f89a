// test_capture.cpp: screenshots and videos against the machine itself. A PNG's
// indices, palette and aspect against the picture it was made from; the program's
// --screenshot against the refresh that an in-process run of the same seed scans out
// at that moment; --record's frame count, rate and aspect from ffprobe, and its
// lossless frames against the rendered refreshes.
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "capture/formats.h"
#include "capture/scenes.h"
#include "pc/colour.h"
#include "pc/emulator.h"
#include "pc/render.h"
#include "support.h"

namespace {

// ---- Reading back -----------------------------------------------------------------------

struct ReadPng {
    png_uint_32 width = 0, height = 0;
    int colourType = -1, bitDepth = 0;
    std::vector<png_color> palette;
    png_uint_32 pixelsPerUnitX = 0, pixelsPerUnitY = 0;
    int unit = -1;
    std::vector<std::uint8_t> rows;  // as stored: indices or RGB
};

std::optional<ReadPng> readPng(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return std::nullopt;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    ReadPng result;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return std::nullopt;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    result.width = png_get_image_width(png, info);
    result.height = png_get_image_height(png, info);
    result.colourType = png_get_color_type(png, info);
    result.bitDepth = png_get_bit_depth(png, info);
    png_colorp palette = nullptr;
    int entries = 0;
    if (png_get_PLTE(png, info, &palette, &entries)) result.palette.assign(palette, palette + entries);
    png_get_pHYs(png, info, &result.pixelsPerUnitX, &result.pixelsPerUnitY, &result.unit);
    std::size_t stride = png_get_rowbytes(png, info);
    result.rows.resize(stride * result.height);
    for (png_uint_32 y = 0; y < result.height; ++y) png_read_row(png, result.rows.data() + y * stride, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return result;
}

// Checks a screenshot against the picture it should show.
void expectScreenshotOf(const std::string& path, const pc::ScanOut& picture) {
    std::optional<ReadPng> png = readPng(path);
    ASSERT_TRUE(png) << path << " is not a readable PNG";
    // Both fill a 4:3 screen: 320x200's pixels are 5 wide to 6 high, 720x400's 20 to 27.
    bool graphics = picture.mode == 0x13;
    EXPECT_EQ(png->pixelsPerUnitX, graphics ? 6u : 27u) << path;
    EXPECT_EQ(png->pixelsPerUnitY, graphics ? 5u : 20u) << path;
    EXPECT_EQ(png->unit, PNG_RESOLUTION_UNKNOWN) << path;
    if (graphics) {
        ASSERT_EQ(png->colourType, PNG_COLOR_TYPE_PALETTE) << path;
        ASSERT_EQ(png->bitDepth, 8);
        ASSERT_EQ(png->width, 320u);
        ASSERT_EQ(png->height, 200u);
        ASSERT_EQ(png->palette.size(), 256u);
        for (int i = 0; i < 256; ++i) {
            ASSERT_EQ(png->palette[i].red, pc::dacTo8(picture.dac[i * 3])) << path << " entry " << i;
            ASSERT_EQ(png->palette[i].green, pc::dacTo8(picture.dac[i * 3 + 1])) << path << " entry " << i;
            ASSERT_EQ(png->palette[i].blue, pc::dacTo8(picture.dac[i * 3 + 2])) << path << " entry " << i;
        }
        for (int i = 0; i < 64000; ++i) ASSERT_EQ(png->rows[i], picture.vram[i]) << path << " pixel " << i;
        return;
    }
    ASSERT_EQ(png->colourType, PNG_COLOR_TYPE_RGB) << path;
    ASSERT_EQ(png->width, 720u);
    ASSERT_EQ(png->height, 400u);
    pc::RgbImage expected;
    pc::renderPicture(picture, expected);
    for (std::size_t i = 0; i < expected.pixels.size(); ++i) {
        std::uint32_t got = 0xFF000000u | std::uint32_t(png->rows[i * 3]) << 16 | std::uint32_t(png->rows[i * 3 + 1]) << 8 |
                            png->rows[i * 3 + 2];
        ASSERT_EQ(got, expected.pixels[i]) << path << " pixel " << i;
    }
}

// ---- The program ------------------------------------------------------------------------

struct ProgramRun {
    int code = -1;
    std::string errors;  // standard error
};

ProgramRun runNocturn(const std::string& arguments) {
    test::CommandRun run = test::runCommand(std::string(NOCTURN_BINARY) + " " + arguments + " 2>&1 >/dev/null");
    return {run.code, run.output};
}

std::string outputOf(const std::string& command) {
    return test::runCommand(command).output;
}

bool exists(const std::string& path) {
    return std::ifstream(path).good();
}

// A moment in seconds that --screenshot reads back as exactly these dot clocks.
std::string secondsOf(std::int64_t ticks) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9f", double(ticks) / double(pc::ticksPerSecond));
    return text;
}

// Every refresh an in-process run scans out, and the moment it ended.
struct Recorded {
    std::vector<pc::ScanOut> refreshes;
    std::int64_t exitTicks = 0;
    pc::ScanOut final;
};

Recorded recordInProcess(std::uint16_t seed, std::optional<double> keyAtSeconds = std::nullopt) {
    Recorded recorded;
    pc::Setup setup;
    setup.mirrorConsole = false;
    setup.seed = seed;
    if (keyAtSeconds) setup.keyAt = pc::secondsToTicks(*keyAtSeconds);
    pc::setScanOutSink([&](const pc::ScanOut& picture) { recorded.refreshes.push_back(picture); });
    EXPECT_EQ(test::runWholeShow(setup), 0);
    pc::setScanOutSink(nullptr);
    recorded.exitTicks = pc::now();
    recorded.final = pc::currentPicture();
    for (std::size_t k = 0; k < recorded.refreshes.size(); ++k) EXPECT_EQ(recorded.refreshes[k].refresh, std::int64_t(k));
    return recorded;
}

// The picture on screen at a moment: the last refresh scanned out at or before it, the
// first before any, the final picture after the exit.
const pc::ScanOut& shownAt(const Recorded& recorded, std::int64_t ticks) {
    const pc::ScanOut* shown = &recorded.refreshes.front();
    for (const pc::ScanOut& picture : recorded.refreshes)
        if (pc::scanOutTime(picture.refresh) <= ticks) shown = &picture;
    if (ticks > recorded.exitTicks && pc::scanOutTime(shown->refresh + 1) <= ticks) shown = &recorded.final;
    return *shown;
}

// ---- PNG ----------------------------------------------------------------------------------

TEST(Screenshot, GraphicsAreIndexedWithTheDacAsPalette) {
    // No symmetry: each index from its position, each DAC entry's components apart.
    pc::ScanOut picture;
    picture.mode = 0x13;
    for (int i = 0; i < 64000; ++i) picture.vram[i] = std::uint8_t((i % 320) * 3 + (i / 320) * 7 + i / 4099);
    for (int i = 0; i < 256; ++i) {
        picture.dac[i * 3] = std::uint8_t(i & 63);
        picture.dac[i * 3 + 1] = std::uint8_t((i * 5 + 1) & 63);
        picture.dac[i * 3 + 2] = std::uint8_t(63 - (i * 3 & 63));
    }
    std::string path = test::temporaryPath("capture_graphics.png");
    capture::writePng(picture, path);
    expectScreenshotOf(path, picture);
}

TEST(Screenshot, TheTextScreenIsItsRgbPicture) {
    pc::ScanOut picture;
    picture.mode = 3;
    for (int i = 0; i < 768; ++i) picture.dac[i] = std::uint8_t(i * 7 % 64);
    // "F" in bright red on blue at the top left, "7" in yellow on black below right.
    picture.text[0] = std::uint16_t('F' | 0x1C << 8);
    picture.text[pc::textColumns + 3] = std::uint16_t('7' | 0x0E << 8);
    std::string path = test::temporaryPath("capture_text.png");
    capture::writePng(picture, path);
    expectScreenshotOf(path, picture);
}

// The form as seen (F4): 4:3 by whole pixels, 1600x1200 with square pixels. In graphics
// mode still indexed, each pixel 5 wide and 6 high; the text screen 3 rows per row and
// across as the window scales it, every pixel at a source pixel's centre that pixel's
// colour (sharp, not blurred).
TEST(Screenshot, TheSeenFormIsFourThirdsInWholePixels) {
    pc::ScanOut graphics;
    graphics.mode = 0x13;
    for (int i = 0; i < 64000; ++i) graphics.vram[i] = std::uint8_t((i % 320) * 3 + (i / 320) * 7 + i / 4099);
    for (int i = 0; i < 768; ++i) graphics.dac[i] = std::uint8_t((i * 11 + i / 3) & 63);
    std::string path = test::temporaryPath("capture_seen_graphics.png");
    capture::writePng(graphics, path, capture::ShotForm::seen);
    std::optional<ReadPng> png = readPng(path);
    ASSERT_TRUE(png);
    ASSERT_EQ(png->colourType, PNG_COLOR_TYPE_PALETTE);
    ASSERT_EQ(png->width, 1600u);
    ASSERT_EQ(png->height, 1200u);
    EXPECT_EQ(png->pixelsPerUnitX, png->pixelsPerUnitY) << "square pixels";
    ASSERT_EQ(png->palette.size(), 256u);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(png->palette[i].green, pc::dacTo8(graphics.dac[i * 3 + 1])) << i;
    for (int y = 0; y < 1200; ++y)
        for (int x = 0; x < 1600; ++x)
            ASSERT_EQ(png->rows[std::size_t(y) * 1600 + x], graphics.vram[(y / 6) * 320 + x / 5]) << x << "," << y;

    pc::ScanOut text;
    text.mode = 3;
    for (int i = 0; i < 768; ++i) text.dac[i] = std::uint8_t(i * 7 % 64);
    text.text[0] = std::uint16_t('F' | 0x1C << 8);
    text.text[pc::textColumns * 2 + 7] = std::uint16_t('7' | 0x0E << 8);
    path = test::temporaryPath("capture_seen_text.png");
    capture::writePng(text, path, capture::ShotForm::seen);
    png = readPng(path);
    ASSERT_TRUE(png);
    ASSERT_EQ(png->colourType, PNG_COLOR_TYPE_RGB);
    ASSERT_EQ(png->width, 1600u);
    ASSERT_EQ(png->height, 1200u);
    EXPECT_EQ(png->pixelsPerUnitX, png->pixelsPerUnitY) << "square pixels";
    pc::RgbImage source;
    pc::renderPicture(text, source);
    ASSERT_EQ(1200 % source.height, 0);
    for (int y = 0; y < 1200; ++y)
        for (int column = 0; column < source.width; ++column) {
            int x = (2 * column + 1) * 1600 / (2 * source.width);
            const std::uint8_t* got = &png->rows[(std::size_t(y) * 1600 + x) * 3];
            std::uint32_t want = source.pixels[std::size_t(y / (1200 / source.height)) * source.width + column];
            ASSERT_EQ(0xFF000000u | got[0] << 16 | got[1] << 8 | got[2], want) << column << "," << y;
        }
}

TEST(Screenshot, AnUnwritablePathThrowsAndLeavesNothing) {
    pc::ScanOut picture;
    EXPECT_THROW(capture::writePng(picture, "/nonexistent-dir/shot.png"), std::runtime_error);
    std::string directory = test::temporaryPath("");
    EXPECT_THROW(capture::writePng(picture, directory), std::runtime_error) << "a directory is not a file";
}

// The program's --screenshot takes the refresh that shows each moment: a table of
// moments against the same seed's run in-process. The fast fade before the plasma
// changes the DAC from refresh to refresh, so a moment one dot clock before a scan-out
// and the moment of the scan-out itself show different palettes.
TEST(Screenshot, EachMomentShowsTheRefreshOnScreenThen) {
    Recorded recorded = recordInProcess(11);
    std::int64_t fading = -1;
    for (std::size_t k = recorded.refreshes.size() / 2; k < recorded.refreshes.size() && fading < 0; ++k)
        if (recorded.refreshes[k].mode == 0x13 && recorded.refreshes[k].dac != recorded.refreshes[k - 1].dac)
            fading = std::int64_t(k);
    ASSERT_GT(fading, 0) << "no graphics refresh changes the palette";
    std::int64_t middle = pc::scanOutTime(std::int64_t(recorded.refreshes.size()) / 3) + pc::ticksPerRefresh / 2;
    const std::int64_t moments[] = {
        0,                                      // before the first scan-out: the first picture
        pc::secondsToTicks(1.0),                // the text screen
        middle,                                 // between two scan-outs
        pc::scanOutTime(fading) - 1,            // just before a fade step shows
        pc::scanOutTime(fading),                // and at it
        recorded.exitTicks + pc::ticksPerSecond / 2,  // the farewell's screen after the exit
    };
    std::string arguments = "--headless --seed 11";
    std::vector<std::string> paths;
    for (std::int64_t moment : moments) {
        paths.push_back(test::temporaryPath("capture_moment_" + std::to_string(paths.size()) + ".png"));
        std::remove(paths.back().c_str());
        arguments += " --screenshot " + secondsOf(moment) + ":" + paths.back();
    }
    ProgramRun run = runNocturn(arguments);
    ASSERT_EQ(run.code, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE("moment " + secondsOf(moments[i]) + " s");
        expectScreenshotOf(paths[i], shownAt(recorded, moments[i]));
    }
    EXPECT_NE(shownAt(recorded, moments[3]).dac, shownAt(recorded, moments[4]).dac);
}

TEST(Screenshot, AMomentAfterTheRunIsAnErrorAndTheOthersAreTaken) {
    std::string early = test::temporaryPath("capture_early.png");
    std::string late = test::temporaryPath("capture_late.png");
    std::remove(early.c_str());
    std::remove(late.c_str());
    ProgramRun run = runNocturn("--headless --seed 2 --key-at 1 --screenshot 2:" + early + " --screenshot 3000:" + late);
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.errors.find("no screenshot at 3000.000 s for " + late + ": the run ended at"), std::string::npos)
        << run.errors;
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    EXPECT_TRUE(exists(early));
    EXPECT_FALSE(exists(late));
}

// ---- Video --------------------------------------------------------------------------------

struct Probed {
    std::string codec, pixelFormat, aspect, rate;
    long long frames = -1;
};

Probed probe(const std::string& path) {
    std::string text = outputOf("ffprobe -v error -select_streams v:0 -count_packets -show_entries "
                                "stream=codec_name,pix_fmt,display_aspect_ratio,r_frame_rate,nb_read_packets "
                                "-of default=noprint_wrappers=1 '" + path + "'");
    Probed probed;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::string key = line.substr(0, line.find('=')), value = line.substr(line.find('=') + 1);
        if (key == "codec_name") probed.codec = value;
        if (key == "pix_fmt") probed.pixelFormat = value;
        if (key == "display_aspect_ratio") probed.aspect = value;
        if (key == "r_frame_rate") probed.rate = value;
        if (key == "nb_read_packets") probed.frames = std::stoll(value);
    }
    return probed;
}

double rateOf(const std::string& fraction) {
    std::size_t slash = fraction.find('/');
    if (slash == std::string::npos) return 0;
    return std::stod(fraction.substr(0, slash)) / std::stod(fraction.substr(slash + 1));
}

// A short run ended by a keystroke at 1 s: one frame per refresh to five seconds after
// the exit (the credits held long enough to read), or the 60-per-second frames that
// span the same time.
TEST(Record, FrameCountRateAndAspectFromFfprobe) {
    Recorded recorded = recordInProcess(5, 1.0);
    std::int64_t refreshes = pc::refreshShownAt(recorded.exitTicks + capture::videoFinalPictureTicks) + 1;
    std::int64_t at60 = (refreshes * pc::ticksPerRefresh * 60 + pc::ticksPerSecond - 1) / pc::ticksPerSecond;
    struct Case {
        const char* name;
        const char* options;
        const char* codec;
        const char* pixelFormat;
        double rate;
        std::int64_t frames;
    } cases[] = {
        {"short.mkv", "", "ffv1", "bgr0", 25175000.0 / 359200.0, refreshes},
        {"short.mp4", "", "h264", "yuv420p", 25175000.0 / 359200.0, refreshes},
        {"short60.mkv", "--fps 60", "ffv1", "bgr0", 60.0, at60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = test::temporaryPath(std::string("capture_") + c.name);
        std::remove(path.c_str());
        ProgramRun run = runNocturn("--seed 5 --key-at 1 " + std::string(c.options) + " --record " + path);
        ASSERT_EQ(run.code, 0) << run.errors;
        EXPECT_EQ(run.errors, "") << "nothing on stderr when it is not a terminal";
        Probed probed = probe(path);
        EXPECT_EQ(probed.codec, c.codec);
        EXPECT_EQ(probed.pixelFormat, c.pixelFormat);
        EXPECT_EQ(probed.aspect, "4:3");
        EXPECT_EQ(probed.frames, c.frames);
        // Matroska keeps the frame duration to the nanosecond; MP4 keeps the fraction.
        EXPECT_NEAR(rateOf(probed.rate), c.rate, c.rate * 1e-6) << probed.rate;
    }
}

// Every recording has a title and one chapter per scene a viewer sees: its name and
// its first frame, the first refresh to show the scene's first present; a scene of one
// frame (the logo, the half-tone logo) is no chapter, its frame starts the next one's;
// after the keystroke the farewell. A run ended at 13 s: the text screen, the twist
// (from the logo's frame), the fire (from the half-tone logo's), presents, title, the
// farewell.
TEST(Record, ChaptersNameEachSceneFromItsFirstFrame) {
    std::vector<std::pair<std::string, double>> expected = {{"start-up", 0.0}};
    for (int scene = 1; scene <= 6; ++scene) {
        if (capture::scenePresents(scene) == 1) continue;
        int from = capture::scenePresents(scene - 1) == 1 ? scene - 1 : scene;
        std::int64_t present = capture::sceneStartMicroseconds(from) * pc::ticksPerMs / 1000;
        std::int64_t refresh = (present - pc::retraceBegin + pc::ticksPerRefresh - 1) / pc::ticksPerRefresh;
        expected.push_back({std::to_string(scene) + " " + capture::sceneName(scene),
                            double(refresh * pc::ticksPerRefresh) / double(pc::ticksPerSecond)});
    }
    ASSERT_EQ(expected.size(), 5u) << "the start-up, the twist, the fire, presents, title";
    expected.push_back({"farewell", -1});
    for (const char* name : {"chapters.mkv", "chapters.mp4"}) {
        SCOPED_TRACE(name);
        std::string path = test::temporaryPath(std::string("capture_") + name);
        std::remove(path.c_str());
        ProgramRun run = runNocturn("--seed 5 --key-at 13 --record " + path);
        ASSERT_EQ(run.code, 0) << run.errors;
        std::string text = outputOf("ffprobe -v error -show_entries chapter=start_time:chapter_tags=title "
                                    "-show_entries format_tags=title -of default=noprint_wrappers=1 '" + path + "'");
        std::vector<std::pair<std::string, double>> chapters;
        std::string title;
        std::istringstream lines(text);
        double start = -1;
        for (std::string line; std::getline(lines, line);) {
            std::string key = line.substr(0, line.find('=')), value = line.substr(line.find('=') + 1);
            if (key == "start_time") start = std::stod(value);
            if (key == "TAG:title" && start >= 0) {
                chapters.push_back({value, start});
                start = -1;
            } else if (key == "TAG:title") {
                title = value;
            }
        }
        EXPECT_EQ(title, "Nocturn by Quibex") << text;
        ASSERT_EQ(chapters.size(), expected.size()) << text;
        for (std::size_t i = 0; i < chapters.size(); ++i) {
            EXPECT_EQ(chapters[i].first, expected[i].first);
            if (expected[i].second >= 0) {
                EXPECT_NEAR(chapters[i].second, expected[i].second, 0.0005) << chapters[i].first;
            }
        }
        // The farewell begins after the keystroke, at the next key test.
        EXPECT_GT(chapters.back().second, 13.0);
        EXPECT_LT(chapters.back().second, 14.0);
    }
}

// The lossless video holds exactly the rendered refreshes, text screen and graphics.
TEST(Record, MatroskaFramesAreTheRefreshesThemselves) {
    Recorded recorded = recordInProcess(6, 1.0);
    std::string path = test::temporaryPath("capture_lossless.mkv");
    ProgramRun run = runNocturn("--seed 6 --key-at 1 --record " + path);
    ASSERT_EQ(run.code, 0) << run.errors;
    std::int64_t lastGraphics = -1;
    for (const pc::ScanOut& picture : recorded.refreshes)
        if (picture.mode == 0x13) lastGraphics = picture.refresh;
    ASSERT_GT(lastGraphics, 0);
    std::int64_t total = probe(path).frames;
    for (std::int64_t k : {std::int64_t(0), lastGraphics - 40, lastGraphics, total - 1}) {
        SCOPED_TRACE("frame " + std::to_string(k));
        pc::ScanOut picture = k < std::int64_t(recorded.refreshes.size()) ? recorded.refreshes[k] : recorded.final;
        picture.refresh = k;  // the final screen, scanned out again at refresh k (its cursor blinks)
        pc::RgbImage expected;
        pc::renderPicture640x400(picture, expected);
        std::string frame = outputOf("ffmpeg -v error -i '" + path + "' -vf 'select=eq(n\\," + std::to_string(k) +
                                     ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
        ASSERT_EQ(frame.size(), 640u * 400u * 3u);
        for (std::size_t i = 0; i < expected.pixels.size(); ++i) {
            std::uint32_t got = 0xFF000000u | std::uint32_t(std::uint8_t(frame[i * 3])) << 16 |
                                std::uint32_t(std::uint8_t(frame[i * 3 + 1])) << 8 | std::uint8_t(frame[i * 3 + 2]);
            ASSERT_EQ(got, expected.pixels[i]) << "pixel " << i;
        }
    }
}

TEST(Record, OnlyMkvAndMp4AreVideoNames) {
    EXPECT_EQ(capture::videoFormatFor("show.mkv"), "matroska");
    EXPECT_EQ(capture::videoFormatFor("dir.mp4/SHOW.MP4"), "mp4");
    EXPECT_EQ(capture::videoFormatFor("show.avi"), "");
    EXPECT_EQ(capture::videoFormatFor("show.mkv.partial"), "");
    EXPECT_EQ(capture::videoFormatFor("mkv"), "");
}

// ---- Progress -----------------------------------------------------------------------------

TEST(Progress, ScenesFollowTheirFrameCounts) {
    struct Case {
        std::uint8_t mode;
        std::int64_t presents;
        const char* scene;
    } cases[] = {
        {3, 0, "start-up"},        {0x13, 0, "logo"},         {0x13, 1, "logo"},
        {0x13, 2, "logo twist"},   {0x13, 212, "logo twist"}, {0x13, 213, "half-tone logo"},
        {0x13, 1263, "scroller"},  {0x13, 1264, "wander"},    {0x13, 2746, "plasma rotation"},
        {0x13, 2747, "flash"},     {0x13, 2748, "double plasma rotation"},
        {0x13, 4238, "END twist"}, {0x13, 9999, "END twist"}, {3, 4238, "farewell"},
    };
    for (const Case& c : cases) EXPECT_EQ(capture::sceneName(c.mode, c.presents), c.scene) << c.presents;
}

}  // namespace
