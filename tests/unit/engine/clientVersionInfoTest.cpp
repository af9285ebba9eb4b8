/*
 * Checks the version text, a name line followed by 32 hexadecimal digits, both in memory and as a
 * file. The parameterized suite passes texts to parseVersionText and inspects the name and digest
 * left in a ClientVersionInfo, including what remains after a refusal. The file tests write a
 * record, compare the raw bytes and read it back, so writer and parser have to agree on the
 * format. Both groups use kDigest, the bytes that kDigits spells out.
 */
#include "engine/clientVersionInfo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

using launcher::ClientVersionInfo;

namespace {

// The same eight bytes twice, first in upper and then in lower case, so both spellings must decode
// alike.
constexpr char kDigits[] = "0123456789ABCDEF0123456789abcdef";
const Md5Digest kDigest = Md5Digest::fromBytes(std::array<uint8_t, 16>{
    0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF});

struct ParseCase {
    const char* label;
    std::string text;
    // False does not always mean an empty name: a text with a valid name but too few digits is
    // refused after the name has been stored.
    bool parses;
    std::string name;  // what the record's name holds afterwards
};

class VersionTextTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(VersionTextTest, ParsesNameAndDigest) {
    const ParseCase& c = GetParam();
    ClientVersionInfo record;
    record.digest = Md5Digest{};
    // Filling the whole array leaves no terminating zero, so the parser has to reset the name even
    // when it rejects the text.
    std::fill(std::begin(record.name), std::end(record.name), 'x');  // stale content is replaced
    EXPECT_EQ(launcher::parseVersionText(c.text, record), c.parses);
    EXPECT_EQ(record.nameView(), c.name);
    // After a refusal only the name is defined, so the digest is not compared.
    if (c.parses) {
        EXPECT_EQ(record.digest, kDigest);
    }
}

// The longest name accepted; one more character makes the parser refuse it and leave the name
// empty.
const std::string k63(63, 'v');

// Any run of CR and LF separates name and digits, and whatever follows the 32nd digit is ignored.
// Names with path separators, a colon, a star, control characters or a final dot or blank are
// refused. In "v\0001\n" the octal escape ends after three digits, so the text is v, a zero byte,
// 1 and a line feed. The explicit length 4 is needed because the constructor would otherwise stop
// at the zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, VersionTextTest,
    ::testing::Values(
        ParseCase{"CrLf", std::string("1.2.3\r\n") + kDigits, true, "1.2.3"},
        ParseCase{"LfOnly", std::string("1.2.3\n") + kDigits, true, "1.2.3"},
        ParseCase{"CrOnly", std::string("1.2.3\r") + kDigits, true, "1.2.3"},
        ParseCase{"DoubleCrLf", std::string("1.2.3\r\n\r\n") + kDigits + "\r\ntrailing", true, "1.2.3"},
        ParseCase{"LowerCaseDigits", "1.2.3\n0123456789abcdef0123456789ABCDEF", true, "1.2.3"},
        ParseCase{"NoVersionFollows", std::string("\r\n") + kDigits, true, ""},
        ParseCase{"NameOnly", "1.2.3", false, ""}, ParseCase{"Empty", "", false, ""},
        ParseCase{"ShortDigestKeepsName", std::string("1.2.3\r\n") + std::string(kDigits, 31), false,
                  "1.2.3"},
        ParseCase{"Name63", k63 + "\n" + kDigits, true, k63},
        ParseCase{"Name64", k63 + "v\n" + kDigits, false, ""},
        ParseCase{"Traversal", std::string("../x\n") + kDigits, false, ""},
        ParseCase{"DotDot", std::string("..\n") + kDigits, false, ""},
        ParseCase{"Slash", std::string("a/b\n") + kDigits, false, ""},
        ParseCase{"Backslash", std::string("a\\b\n") + kDigits, false, ""},
        ParseCase{"Colon", std::string("C:x\n") + kDigits, false, ""},
        ParseCase{"Star", std::string("v*\n") + kDigits, false, ""},
        ParseCase{"ControlCharacter", std::string("v\t1\n") + kDigits, false, ""},
        ParseCase{"ZeroByte", std::string("v\0001\n", 4) + kDigits, false, ""},
        ParseCase{"TrailingDot", std::string("v1.\n") + kDigits, false, ""},
        ParseCase{"TrailingBlank", std::string("v1 \n") + kDigits, false, ""},
        ParseCase{"InnerBlankAndUtf8", std::string("v 1 \xC3\xA9\n") + kDigits, true, "v 1 \xC3\xA9"}),
    [](const auto& info) { return std::string(info.param.label); });

// Only the number of digits is enforced, not their validity: "zz" decodes to 0x00 and the parse
// still succeeds.
TEST(VersionText, NonHexCharacterCountsAsZero) {
    ClientVersionInfo record;
    ASSERT_TRUE(launcher::parseVersionText("v\nzz23456789ABCDEF0123456789abcdef", record));
    EXPECT_EQ(record.digest.bytes[0], 0x00);
    EXPECT_EQ(record.digest.bytes[1], 0x23);
}

// The text has 34 bytes and the span covers 33, leaving 31 digits. The last digit is present in
// memory just behind the span, so reading past the end would wrongly succeed.
TEST(VersionText, ReadsOnlyTheGivenLength) {
    const std::string text = std::string("v\n") + kDigits;
    ClientVersionInfo record;
    EXPECT_FALSE(launcher::parseVersionText(
        std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size() - 1), record));
}

class VersionFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device device;
        // The random number keeps test processes running at the same time out of each other's
        // folder.
        folder_ = std::filesystem::temp_directory_path() / ("velmora-version-" + std::to_string(device()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::string path() const { return (folder_ / "kvver.txt").string(); }
    std::filesystem::path folder_;
};

TEST_F(VersionFileTest, WritesUpperCaseAndReadsBack) {
    ClientVersionInfo record;
    ASSERT_TRUE(record.setName("1.2.3"));
    record.digest = kDigest;
    {
        // The inner scope closes this stream, so the old content is on disk before
        // writeVersionFile replaces it.
        std::ofstream old(path());
        old << std::string(500, '#');  // a longer old file is replaced entirely
    }
    ASSERT_TRUE(launcher::writeVersionFile(record, path()));
    // Binary mode keeps the CR LF visible; text mode on Windows would turn it into a single line
    // feed.
    std::ifstream in(path(), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), "1.2.3\r\n0123456789ABCDEF0123456789ABCDEF");
    // Five bytes of name, two of line end and 32 digits, with no line break at the end.
    EXPECT_EQ(content.str().size(), 5u + 34u);

    ClientVersionInfo back;
    ASSERT_TRUE(launcher::readVersionFile(back, path()));
    EXPECT_EQ(back, record);
}

TEST_F(VersionFileTest, MissingFileFails) {
    ClientVersionInfo record;
    EXPECT_FALSE(launcher::readVersionFile(record, path()));
}

}  // namespace
