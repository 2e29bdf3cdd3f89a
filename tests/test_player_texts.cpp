// test_player_texts.cpp: what the player says on screen and in --help: the information
// in a viewer's words ("7/17 scroller", "0:20.84 / 1:09.10"), and the keys, listed
// once for the window, the page and --help alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "capture/scenes.h"
#include "host/options.h"
#include "player/controls.h"
#include "support.h"

namespace {

bool lists(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

class PlayerTexts : public test::MachineTest {};

// A picture in the middle of the scroller, at 20.84 s (refresh 1460 scans out then).
TEST_F(PlayerTexts, TheInformationNamesSceneAndClockInAViewersWords) {
    struct Case {
        std::uint8_t mode;
        std::int64_t presents;
        std::int64_t refresh;
        const char* scene;
        const char* clock;
    } cases[] = {
        {0x13, capture::sceneFirstPresent(7) + 10, 1460, "7/17 scroller", "0:20.84 / 1:09.10"},
        {0x13, 1, 330, "1/17 logo", "0:04.72 / 1:09.10"},
        {3, 0, 10, "start-up text screen", "0:00.15 / 1:09.10"},
    };
    for (const Case& c : cases) {
        pc::ScanOut picture;
        picture.mode = c.mode;
        picture.presents = c.presents;
        picture.refresh = c.refresh;
        std::vector<std::string> lines = player::infoLines(picture);
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0], c.scene);
        EXPECT_EQ(lines[1], c.clock);
        EXPECT_EQ(lines[2], "playing");
        for (const std::string& line : lines) EXPECT_EQ(line.find("refresh"), std::string::npos) << line;
    }
}

// The window's help lists its fullscreen keys; the page's leaves F11 and Esc to the
// browser; --help lists the window's in one block, and says which key ends the show.
TEST(PlayerKeys, OneTableForTheWindowThePageAndHelp) {
    std::vector<std::string> window = player::helpLines(false), page = player::helpLines(true);
    EXPECT_TRUE(lists(window, "F11"));
    EXPECT_TRUE(lists(window, "Esc"));
    EXPECT_FALSE(lists(page, "F11"));
    EXPECT_FALSE(lists(page, "Esc"));
    EXPECT_TRUE(lists(page, "Alt+Enter"));
    for (const char* key : {"Pause, F8", "Left, Right", "Shift 1 s, Ctrl 30 s", "PgUp, PgDn", "Shift+F4"}) {
        EXPECT_TRUE(lists(window, key)) << key;
        EXPECT_TRUE(lists(page, key)) << key;
    }
    std::string help = host::usageText();
    std::size_t block = help.find("Keys in the window");
    ASSERT_NE(block, std::string::npos);
    std::size_t options = help.find("Options:");
    ASSERT_GT(options, block);
    std::string keys = help.substr(block, options - block);
    for (const std::string& line : window)
        if (line != "Keys") {
            EXPECT_NE(keys.find(line.substr(0, line.find("  "))), std::string::npos) << line;
        }
    EXPECT_NE(keys.find("any other key    ends the show"), std::string::npos) << keys;
}

}  // namespace
