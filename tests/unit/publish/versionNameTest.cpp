/*
 * Checks which version names may be published and how a version is written as text together with
 * its MD5 digest. A refused name must come with an explanation, of which the table holds a telling
 * part. The text form is tested both ways: what versionText writes, parseVersionText must read
 * back.
 */
#include <gtest/gtest.h>

#include "publish/serverTree.h"
#include "publish/versionName.h"

namespace {

TEST(VersionName, AcceptsOnlyNamesThatSurviveRecordsFileNamesAndUrls) {
    struct Case {
        std::string name;
        bool accepted;
        const char* reason;  // part of the explanation
    };
    // The rows sit on the edges of the rules: 63 characters pass and 64 fail, one dot between
    // digits passes and two fail. Device names are refused in lower case and with an extension
    // too, as Windows reserves them in those forms.
    const Case cases[] = {
        {"1.2.3", true, ""},
        {"2024-05_hotfix", true, ""},
        {std::string(63, 'a'), true, ""},
        {std::string(64, 'a'), false, "64 characters"},
        {"", false, "empty"},
        {"..", false, "\"..\""},
        // The launcher refuses a name with ".." anywhere; a release named so could not install.
        {"1..2", false, "\"..\""},
        {"1.2.", false, "ends in a blank or a dot"},
        {"a/b", false, "'/'"},
        {"a\\b", false, "'\\'"},
        {"a:b", false, "':'"},
        {"a*b", false, "'*'"},
        {"a\tb", false, "control character"},
        {"con", false, "device name"},
        {"LPT1.txt", false, "device name"},
        {"1.0 beta", false, "' '"},
        {"1.0%41", false, "'%'"},
        {"caf\xc3\xa9", false, "non-ASCII"},
        {"latest.version", false, "another resource"},
        {"torrents", false, "another resource"},
        {"1.0.md5", false, "another resource"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(publish::checkVersionName(c.name, why), c.accepted) << c.name;
        if (!c.accepted) {
            EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
        }
    }
}

TEST(VersionText, RoundTripsAndReadsWhatTheLauncherWrites) {
    Md5Digest digest;
    ASSERT_TRUE(Md5Digest::fromHex("00112233445566778899aabbccddeeff", digest));
    const std::string text = publish::versionText("1.2.3", digest);
    // The digest is written in upper case although it was read from lower case, with CR LF between
    // the lines and nothing after the last.
    EXPECT_EQ(text, "1.2.3\r\n00112233445566778899AABBCCDDEEFF");
    std::string name;
    Md5Digest parsed;
    ASSERT_TRUE(publish::parseVersionText(text, name, parsed));
    EXPECT_EQ(name, "1.2.3");
    EXPECT_EQ(parsed, digest);
    // Bare line feeds and lower-case digits are accepted as well. The empty first line gives an
    // empty name, which is not an error here, and the blank line before the digest is skipped.
    ASSERT_TRUE(publish::parseVersionText("\n\n00112233445566778899aabbccddeeff", name, parsed));
    EXPECT_EQ(name, "");
    EXPECT_FALSE(publish::parseVersionText("1.2.3", name, parsed));
    // The digest has 31 digits here, one short of the 32 that 16 bytes need.
    EXPECT_FALSE(publish::parseVersionText("1.2.3\r\n00112233445566778899aabbccddeef", name, parsed));
}

}  // namespace
