// The client's "config.txt" as the settings dialog reads it: the four keys, the number forms,
// the token limits that end the reading, and a missing file.
#include <gtest/gtest.h>

#include <string>

#include "config/clientConfig.h"
#include "config/launcherSettings.h"
#include "support/fileContent.h"
#include "support/tempFolder.h"

namespace {

// The display part of LauncherSettings in a form that compares and prints as one value. The
// initial values here are what the settings must hold when nothing was read. A case can therefore
// list just the leading fields: {1} means fullscreen on, size 0x0, position 100,100 and window
// 700x400.
struct Display {
    int32_t fullscreen = 0;
    int32_t fullscreenWidth = 0, fullscreenHeight = 0;
    int32_t windowX = 100, windowY = 100;
    int32_t windowWidth = 700, windowHeight = 400;
    bool operator==(const Display&) const = default;
};

// Fills Display by position. The fields are plain integers, so two of them swapped would still
// compile; keep this order in step with the struct.
Display displayOf(const LauncherSettings& settings) {
    return {settings.fullscreen, settings.fullscreenWidth, settings.fullscreenHeight, settings.windowX,
            settings.windowY,    settings.windowWidth,     settings.windowHeight};
}

// Lets a failed comparison print readable fields instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Display& d) {
    return out << "fullscreen " << d.fullscreen << " size " << d.fullscreenWidth << "x" << d.fullscreenHeight
               << " pos " << d.windowX << "," << d.windowY << " window " << d.windowWidth << "x"
               << d.windowHeight;
}

// The name becomes part of the test's name, where GoogleTest takes only letters, digits and
// underscores, and it must be unique in the list.
struct ConfigCase {
    const char* name;
    std::string text;
    Display expected;
};

class ClientConfigTest : public testing::TestWithParam<ConfigCase> {};

TEST_P(ClientConfigTest, DisplayFields) {
    LauncherSettings settings;
    parseClientConfig(GetParam().text, settings);
    EXPECT_EQ(displayOf(settings), GetParam().expected);
}

// Two pairs on either side of the token limits: a key of 19 characters and a value of 99 are still
// read, one more character ends the reading.
const std::string kKey19(19, 'k');
const std::string kKey20(20, 'k');
const std::string kValue99(99, 'v');
const std::string kValue100(100, 'v');

// Where reading ends early, settings before the bad token stay and later ones keep their defaults.
// With the 20-character key, windowPos gives 1,2 but the fullscreen line after it is never
// reached. Numbers follow C notation: 0x780 is 1920, 010 is 8 and -0x10 is -16. A pair is stored
// only when both numbers read, so { 1024 } leaves the window at 700x400.
INSTANTIATE_TEST_SUITE_P(
    Entries, ClientConfigTest,
    testing::Values(
        ConfigCase{"Empty", "", {}},
        ConfigCase{"AllFourKeys",
                   "fullscreen = true\nfullscreenSize = { 1920 1080 }\nwindowPos = { 10 -20 }\n"
                   "windowSize = { 800 600 }\n",
                   {1, 1920, 1080, 10, -20, 800, 600}},
        ConfigCase{"CrLfLinesAndOtherKeysSkipped",
                   "shadows = high\r\nfullscreen = true\r\nvolume = 0.5\r\nwindowPos = { 3 4 }\r\n",
                   {1, 0, 0, 3, 4, 700, 400}},
        ConfigCase{"FalseIsWindowed", "fullscreen = false\n", {}},
        ConfigCase{"UpperCaseTrueIsNotTrue", "fullscreen = True\n", {}},
        ConfigCase{"TrueNeedsBlanksAroundEquals", "fullscreen=true\n", {}},
        ConfigCase{"HexadecimalAndOctal",
                   "fullscreenSize = { 0x780 0X438 }\nwindowPos = { 010 -0x10 }\n",
                   {0, 1920, 1080, 8, -16, 700, 400}},
        ConfigCase{"BracesWithoutInnerBlanks",
                   "windowSize = {1024 768}\nfullscreen = true\n",
                   {1, 0, 0, 100, 100, 1024, 768}},
        ConfigCase{"KeyOf19Characters", kKey19 + " = 1\nfullscreen = true\n", {1}},
        ConfigCase{"KeyOf20CharactersEndsTheRead",
                   "windowPos = { 1 2 }\n" + kKey20 + " = 1\nfullscreen = true\n",
                   {0, 0, 0, 1, 2, 700, 400}},
        ConfigCase{"ValueOf99Characters", "skin = " + kValue99 + "\nfullscreen = true\n", {1}},
        ConfigCase{"ValueOf100CharactersEndsTheRead",
                   "fullscreen = true\nskin = " + kValue100 + "\nwindowPos = { 1 2 }\n",
                   {1}},
        ConfigCase{"MalformedPairEndsTheRead", "fullscreenSize = 1920x1080\nfullscreen = true\n", {}},
        ConfigCase{"OneNumberStoresNothingAndEndsTheRead",
                   "windowPos = { 5 6 }\nwindowSize = { 1024 }\nfullscreen = true\n",
                   {0, 0, 0, 5, 6, 700, 400}},
        ConfigCase{"KeyWithoutValueAtTheEnd", "fullscreen = true\nshadows =", {1}}),
    [](const testing::TestParamInfo<ConfigCase>& info) { return std::string(info.param.name); });

TEST(ClientConfigFileTest, MissingFileLeavesTheDefaults) {
    testsupport::TempFolder folder;
    LauncherSettings settings;
    // A missing file returns false and must leave the settings as they were, which the next check
    // confirms.
    EXPECT_FALSE(readClientConfig(folder.path() / kClientConfigFileName, settings));
    EXPECT_EQ(displayOf(settings), Display{});

    ASSERT_TRUE(testsupport::writeFile(folder.path() / kClientConfigFileName,
                                       "fullscreen = true\nfullscreenSize = { 1280 1024 }\n"));
    EXPECT_TRUE(readClientConfig(folder.path() / kClientConfigFileName, settings));
    // The two keys in the file are taken over; position and window size aren't mentioned there and
    // keep their defaults.
    EXPECT_EQ(displayOf(settings), (Display{1, 1280, 1024}));
}

}  // namespace
