// test_terminal_kitty.cpp: the kitty images as a terminal reads them back: the
// escape sequences split into their keys and payloads, the payloads joined, base64
// and zlib undone here (not by the writer's own code), and the pixels compared with
// the picture's, block by block.
#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <string>
#include <vector>

#include "desktop/terminal_kitty.h"
#include "desktop/terminal_painter.h"
#include "desktop/terminal_screen.h"

namespace {

using desktop::KittyImageError;
using desktop::KittyImageWriter;

// One escape sequence "ESC _ G keys ; payload ESC \".
struct Chunk {
    std::map<std::string, std::string> keys;
    std::string order;  // the keys as written
    std::string payload;
};

std::vector<Chunk> chunksOf(const std::string& out) {
    std::vector<Chunk> chunks;
    std::size_t at = 0;
    while (at < out.size()) {
        EXPECT_EQ(out.compare(at, 3, "\x1b_G"), 0) << "no sequence at " << at;
        std::size_t end = out.find("\x1b\\", at);
        if (end == std::string::npos) {
            ADD_FAILURE() << "a sequence is not closed";
            break;
        }
        std::string body = out.substr(at + 3, end - at - 3);
        std::size_t semicolon = body.find(';');
        Chunk chunk;
        chunk.order = body.substr(0, semicolon);
        if (semicolon != std::string::npos) chunk.payload = body.substr(semicolon + 1);
        for (std::size_t from = 0; from < chunk.order.size();) {
            std::size_t comma = chunk.order.find(',', from);
            if (comma == std::string::npos) comma = chunk.order.size();
            std::string pair = chunk.order.substr(from, comma - from);
            std::size_t equals = pair.find('=');
            chunk.keys[pair.substr(0, equals)] = equals == std::string::npos ? "" : pair.substr(equals + 1);
            from = comma + 1;
        }
        chunks.push_back(chunk);
        at = end + 2;
    }
    return chunks;
}

std::vector<std::uint8_t> fromBase64(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        int value = c >= 'A' && c <= 'Z'   ? c - 'A'
                    : c >= 'a' && c <= 'z' ? c - 'a' + 26
                    : c >= '0' && c <= '9' ? c - '0' + 52
                    : c == '+'             ? 62
                    : c == '/'             ? 63
                                           : -1;
        if (c == '=') break;
        EXPECT_GE(value, 0) << "not base64: " << int(c);
        bits = bits << 6 | std::uint32_t(value & 63);
        if (++count == 4) {
            bytes.push_back(std::uint8_t(bits >> 16));
            bytes.push_back(std::uint8_t(bits >> 8));
            bytes.push_back(std::uint8_t(bits));
            bits = 0;
            count = 0;
        }
    }
    if (count == 2) bytes.push_back(std::uint8_t(bits >> 4));
    if (count == 3) {
        bytes.push_back(std::uint8_t(bits >> 10));
        bytes.push_back(std::uint8_t(bits >> 2));
    }
    return bytes;
}

// The image a kitty terminal reads from `out`: its first chunk's keys and its pixels.
struct Decoded {
    std::map<std::string, std::string> keys;
    std::vector<std::uint8_t> rgb;
    std::vector<Chunk> chunks;
};

Decoded decode(const std::string& out) {
    Decoded decoded;
    decoded.chunks = chunksOf(out);
    if (decoded.chunks.empty()) return decoded;
    decoded.keys = decoded.chunks[0].keys;
    std::string payload;
    for (const Chunk& chunk : decoded.chunks) payload += chunk.payload;
    std::vector<std::uint8_t> compressed = fromBase64(payload);
    int width = std::stoi(decoded.keys["s"]), height = std::stoi(decoded.keys["v"]);
    uLongf size = uLongf(width) * height * 3;
    decoded.rgb.resize(size + 1);  // room for one byte too many, to catch it
    uLongf room = size + 1;
    EXPECT_EQ(uncompress(decoded.rgb.data(), &room, compressed.data(), uLong(compressed.size())), Z_OK);
    EXPECT_EQ(room, size) << "the pixels are not s x v x 3 bytes";
    decoded.rgb.resize(room);
    return decoded;
}

// A 5x3 picture, every pixel a colour of its own, no two channels alike.
pc::RgbImage asymmetric() {
    pc::RgbImage image;
    image.width = 5;
    image.height = 3;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            image.pixels.push_back(0xFF000000u | std::uint32_t(40 * x + 7) << 16 | std::uint32_t(90 * y + 3) << 8 |
                                   std::uint32_t(11 * (x + 5 * y) + 1));
    return image;
}

TEST(KittyImage, DecodesToThePictureInBlocksWithTheKeysOfTheStream) {
    pc::RgbImage image = asymmetric();
    struct Case {
        int multipleX, multipleY, columns, rows, id;
        bool indexed;
    };
    for (const Case& c : {Case{1, 1, 7, 4, 1, false}, Case{2, 3, 9, 2, 2, false}, Case{4, 1, 1, 1, 1, true}}) {
        SCOPED_TRACE(std::to_string(c.multipleX) + "x" + std::to_string(c.multipleY));
        std::string out = "before";
        KittyImageWriter writer;
        writer.write(image, c.multipleX, c.multipleY, c.columns, c.rows, c.id, out, c.indexed);
        ASSERT_EQ(out.substr(0, 6), "before") << "appended, not replaced";
        Decoded d = decode(out.substr(6));
        ASSERT_EQ(d.chunks.size(), 1u);
        EXPECT_EQ(d.chunks[0].order,
                  "a=T,i=" + std::to_string(c.id) + ",q=2,C=1,f=24,o=z,s=" + std::to_string(5 * c.multipleX) +
                      ",v=" + std::to_string(3 * c.multipleY) + ",c=" + std::to_string(c.columns) +
                      ",r=" + std::to_string(c.rows) + ",m=0");
        int width = 5 * c.multipleX, height = 3 * c.multipleY;
        ASSERT_EQ(d.rgb.size(), std::size_t(width) * height * 3);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                std::uint32_t want = image.pixels[std::size_t(y / c.multipleY) * 5 + x / c.multipleX];
                if (c.indexed) want = desktop::nearestOf240(want);
                const std::uint8_t* got = &d.rgb[(std::size_t(y) * width + x) * 3];
                std::uint32_t colour = 0xFF000000u | std::uint32_t(got[0]) << 16 | std::uint32_t(got[1]) << 8 | got[2];
                ASSERT_EQ(colour, want) << "pixel " << x << "," << y;
            }
        }
    }
}

TEST(KittyImage, ChunksHoldAtMost4096BytesAndOnlyTheFirstHasTheKeys) {
    // Payload sizes around the chunk's: each chunk full but the last, m=1 on all but it.
    for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(4095), std::size_t(4096), std::size_t(4097),
                             std::size_t(8192), std::size_t(8193)}) {
        SCOPED_TRACE(size);
        std::string payload;
        for (std::size_t i = 0; i < size; ++i) payload += "ABCDEFGHabcdefgh0123+/"[i % 22];
        std::string out;
        desktop::appendKittyChunks("a=T,i=1", payload, out);
        std::vector<Chunk> chunks = chunksOf(out);
        std::size_t expected = size == 0 ? 1 : (size + 4095) / 4096;
        ASSERT_EQ(chunks.size(), expected);
        std::string joined;
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            bool last = i + 1 == chunks.size();
            EXPECT_EQ(chunks[i].order, std::string(i == 0 ? "a=T,i=1," : "") + (last ? "m=0" : "m=1")) << i;
            if (!last) {
                EXPECT_EQ(chunks[i].payload.size(), 4096u) << i;
            }
            EXPECT_LE(chunks[i].payload.size(), 4096u) << i;
            joined += chunks[i].payload;
        }
        EXPECT_EQ(joined, payload);
    }
    // A picture that does not compress: many chunks, read back whole.
    pc::RgbImage noise;
    noise.width = 320;
    noise.height = 200;
    std::uint32_t state = 12345;
    for (int i = 0; i < 320 * 200; ++i) {
        state = state * 1103515245u + 12345u;
        noise.pixels.push_back(0xFF000000u | (state >> 8 & 0xFFFFFF));
    }
    std::string out;
    KittyImageWriter writer;
    writer.write(noise, 2, 2, 117, 44, 2, out);
    Decoded d = decode(out);
    ASSERT_GT(d.chunks.size(), 10u);
    for (std::size_t i = 1; i < d.chunks.size(); ++i) EXPECT_EQ(d.chunks[i].keys.size(), 1u) << "only m in chunk " << i;
    ASSERT_EQ(d.rgb.size(), 640u * 400 * 3);
    EXPECT_EQ(d.rgb[(std::size_t(399) * 640 + 639) * 3 + 2], std::uint8_t(noise.pixels.back()));
}

TEST(KittyImage, RefusesWhatCannotBeSent) {
    pc::RgbImage image = asymmetric();
    pc::RgbImage empty;
    pc::RgbImage wide;
    wide.width = 321;
    wide.height = 1;
    wide.pixels.assign(321, 0xFF102030u);
    struct Case {
        const char* name;
        const pc::RgbImage* image;
        int multipleX, multipleY, columns, rows, id;
    };
    const Case cases[] = {
        {"no picture", &empty, 1, 1, 10, 10, 1},
        {"a multiple of 0", &image, 0, 1, 10, 10, 1},
        {"wider than sent", &wide, 4, 1, 10, 10, 1},
        {"taller than sent", &image, 1, 321, 10, 10, 1},
        {"no columns", &image, 1, 1, 0, 10, 1},
        {"too many rows", &image, 1, 1, 10, desktop::kittyLargestRows + 1, 1},
        {"no id", &image, 1, 1, 10, 10, 0},
    };
    for (const Case& c : cases) {
        std::string out = "kept";
        KittyImageWriter writer;
        EXPECT_THROW(writer.write(*c.image, c.multipleX, c.multipleY, c.columns, c.rows, c.id, out), KittyImageError)
            << c.name;
        EXPECT_EQ(out, "kept") << c.name;
    }
}

TEST(KittyImage, MultiplesCoverTheBoxWithinTheLargest) {
    struct Case {
        int source, box, largest, multiple;
    };
    const Case cases[] = {
        {320, 1053, 640, 2},   // kitty at 120x45 cells of 9x18: twice, kitty scales the rest
        {320, 1053, 1280, 4},  // the smallest that covers it
        {200, 792, 480, 2},    {320, 320, 640, 1}, {320, 321, 640, 2}, {320, 100, 640, 1},
        {720, 1053, 1280, 1},  // the text screen
        {320, 0, 640, 1},      {320, 100000, 1280, 4}, {320, 1000, 100, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(desktop::kittyMultiple(c.source, c.box, c.largest), c.multiple)
            << c.source << " over " << c.box << " within " << c.largest;
}

TEST(KittyImage, TwoHundredFortyColoursAreTheCubeAndTheGreys) {
    struct Case {
        std::uint32_t colour, shown;
    };
    const Case cases[] = {
        {0xFF000000, 0xFF000000}, {0xFFFFFFFF, 0xFFFFFFFF}, {0xFFFF0000, 0xFFFF0000},
        {0xFF808080, 0xFF808080},  // grey 128 is one of the greys, nearer than the cube's 135
        {0xFF6432C8, 0xFF5F5FD7},  // 100,50,200: the cube's 95,95,215
        {0xFF030303, 0xFF000000},  // nearer black than the first grey (8)
        {0xFFEEEEEE, 0xFFEEEEEE},  // the last grey, 238
    };
    for (const Case& c : cases) EXPECT_EQ(desktop::nearestOf240(c.colour), c.shown) << std::hex << c.colour;
    // Each of the 240 is its own nearest.
    for (int index = 16; index < 256; ++index)
        EXPECT_EQ(desktop::nearestPaletteColour(desktop::paletteColour(std::uint8_t(index))), index) << index;
}

// Shrinking averages what each pixel covers: a 4x2 picture into 3x1, by hand.
TEST(KittyImage, AShrunkPictureAveragesWhatEachPixelCovers) {
    pc::RgbImage image;
    image.width = 4;
    image.height = 2;
    // Red 0, 40, 80, 200 on the top row, black below but for a green bottom right.
    image.pixels = {0xFF000000, 0xFF280000, 0xFF500000, 0xFFC80000,
                    0xFF000000, 0xFF000000, 0xFF000000, 0xFF00FF00};
    pc::RgbImage out;
    desktop::shrinkImage(image, 3, 1, out);
    ASSERT_EQ(out.width, 3);
    ASSERT_EQ(out.height, 1);
    // Across, pixel 0 covers 3/4 of the first and 1/4 of the second, pixel 1 half of
    // the second and of the third, pixel 2 1/4 of the third and 3/4 of the fourth;
    // down, half of each row.
    EXPECT_EQ(out.pixels[0], 0xFF050000u);  // red 40 / 4 / 2 = 5
    EXPECT_EQ(out.pixels[1], 0xFF1E0000u);  // red (40 + 80) / 2 / 2 = 30
    EXPECT_EQ(out.pixels[2], 0xFF556000u);  // red (80 + 3 * 200) / 4 / 2 = 85, green 3 * 255 / 4 / 2 = 95.6
    // A thin line is kept, dimmed, not dropped: one bright column of nine into eight.
    pc::RgbImage line;
    line.width = 9;
    line.height = 1;
    line.pixels.assign(9, 0xFF000000u);
    line.pixels[4] = 0xFFFFFFFFu;
    desktop::shrinkImage(line, 8, 1, out);
    std::uint32_t brightest = 0;
    for (std::uint32_t pixel : out.pixels) brightest = std::max(brightest, pixel & 0xFF);
    EXPECT_GE(brightest, 255u * 4 / 9) << "the line split over two pixels";
}

// The painter's kitty picture in kitty's own terminal (120x45 cells of 9x18): the
// show's 320x200 twice over, over the box of cells, read back to the picture's pixels.
TEST(KittyImage, ThePainterSendsThePictureTwiceOverTheBox) {
    pc::ScanOut picture;
    picture.mode = 0x13;
    for (int i = 0; i < 64000; ++i) picture.vram[i] = std::uint8_t(i % 320 < 10 ? 1 : (i / 320 < 5 ? 2 : 0));
    picture.dac[3] = 63;      // 1: red, the left edge
    picture.dac[3 * 2 + 2] = 63;  // 2: blue, the top
    desktop::TerminalDrawing drawing;
    drawing.mode = desktop::PixelMode::kitty;
    drawing.sentWidth = 640;
    drawing.sentHeight = 480;
    desktop::TerminalPainter painter(drawing);
    painter.resize({120, 45, 9, 18});
    std::string out;
    painter.paint(picture, out);
    std::size_t image = out.find("\x1b_Ga=T");
    ASSERT_NE(image, std::string::npos);
    Decoded d = decode(out.substr(image));
    desktop::CellBox box = painter.pictureBox();
    EXPECT_EQ(d.keys["s"], "640");
    EXPECT_EQ(d.keys["v"], "400");
    EXPECT_EQ(d.keys["c"], std::to_string(box.width));
    EXPECT_EQ(d.keys["r"], std::to_string(box.height));
    auto at = [&](int x, int y) {
        const std::uint8_t* p = &d.rgb[(std::size_t(y) * 640 + x) * 3];
        return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
    };
    EXPECT_EQ(at(19, 300), 0xFF0000u) << "the red edge, 10 pixels twice over";
    EXPECT_EQ(at(20, 300), 0u);
    EXPECT_EQ(at(300, 9), 0x0000FFu) << "the blue top, 5 rows twice over";
    EXPECT_EQ(at(300, 10), 0u);

    // The text screen (720x400) in a terminal too small for 80x25: shrunk to the box.
    painter.resize({40, 12, 9, 18});
    out.clear();
    painter.paint(pc::ScanOut{}, out);
    image = out.find("\x1b_Ga=T");
    ASSERT_NE(image, std::string::npos);
    d = decode(out.substr(image));
    box = painter.pictureBox();
    EXPECT_EQ(d.keys["s"], std::to_string(box.width * 9));
    EXPECT_EQ(d.keys["v"], std::to_string(box.height * 18));
}

}  // namespace
