// Where the browser panes start: the switches that turn them off, the base address from the
// update server or the current folder, the pages appended to it, the time suffix.
#include "launcher/app/browserStart.h"

#include <gtest/gtest.h>

#include <vector>

namespace launcher {
namespace {

// One launch: the command line and two configured values, followed by the expected result. When
// panes is false, the expected addresses are not compared.
struct Case {
    std::vector<const char*> arguments;
    std::string updates;
    std::string news;
    bool panes;
    std::string base;
    std::string newsUrl;
};

TEST(BrowserPaneStart, SwitchesBaseAndPages) {
    // An update address without a closing slash gains one, while an address that already ends in a
    // slash does not get a second.
    const Case cases[] = {
        {{"roreravuru.exe"},
         "updates.example/beta",
         "news.php",
         true,
         "http://updates.example/beta/",
         "http://updates.example/beta/news.php"},
        {{"roreravuru.exe"},
         "127.0.0.1:8080/",
         "news.php",
         true,
         "http://127.0.0.1:8080/",
         "http://127.0.0.1:8080/news.php"},
        // A full address is still appended to the base.
        {{"roreravuru.exe"},
         "updates.example",
         "https://news.example/",
         true,
         "http://updates.example/",
         "http://updates.example/https://news.example/"},
        {{"roreravuru.exe", "/local_htm_files"},
         "updates.example",
         "news.php",
         true,
         "file:///Games/Velmora/",
         "file:///Games/Velmora/news.php"},
        {{"roreravuru.exe", "/nowb"}, "updates.example", "news.php", false, "", ""},
        {{"roreravuru.exe", "/LOG", "/no_wb"}, "updates.example", "news.php", false, "", ""},
        // Switches match whole arguments only.
        {{"roreravuru.exe", "/nowbx"}, "u.example", "n", true, "http://u.example/", "http://u.example/n"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.arguments.back());
        LaunchArguments arguments;
        // The pointers refer to string literals, so they stay valid for as long as the arguments
        // object could use them.
        arguments.assign(static_cast<int>(test.arguments.size()), test.arguments.data());
        ConfigTable config;
        // Widens each char to one UTF-16 unit, which is correct only because the test values are
        // plain ASCII.
        config.set(configKeys::updatesAddress, std::u16string(test.updates.begin(), test.updates.end()));
        config.set(configKeys::newsUrl, std::u16string(test.news.begin(), test.news.end()));
        config.set(configKeys::patchnotesUrl, u"patchnotes.htm");
        // The folder matters only for the case with /local_htm_files, where it replaces the update
        // server as the base.
        const std::optional<BrowserPaneStart> start = browserPaneStart(arguments, config, "/Games/Velmora");
        // Stops the test on a mismatch, so an empty result is not dereferenced further down.
        ASSERT_EQ(start.has_value(), test.panes);
        if (!start)
            continue;
        EXPECT_EQ(start->base, test.base);
        EXPECT_EQ(start->newsUrl, test.newsUrl);
        // The patch notes page is the same in each case, so the expected address is built from the
        // base instead of being listed.
        EXPECT_EQ(start->patchNotesUrl, test.base + "patchnotes.htm");
    }
}

TEST(BrowserPaneStart, TimeSuffixIsTheLow32BitsSigned) {
    // 1700000000 is below 2^31, so reading it as a signed 32-bit number changes nothing.
    EXPECT_EQ(navigationSuffix(1'700'000'000), "?1700000000");
    // 0x80000000 is 2147483648, one more than a signed 32-bit number can hold; the same bits read
    // as signed give -2147483648.
    EXPECT_EQ(navigationSuffix(0x80000000LL), "?-2147483648");
}

}  // namespace
}  // namespace launcher
