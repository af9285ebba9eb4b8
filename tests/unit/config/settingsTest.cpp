// The settings text syntax, the number rule, LauncherSettings and "roreravuru.ini".
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <string>

#include "config/launcherSettings.h"
#include "config/settingsReader.h"
#include "config/settingsWriter.h"
#include "support/fileContent.h"
#include "support/tempFolder.h"

namespace {

// One text to parse and what a top-level lookup of key must return. When present is false the last
// two fields are not compared, because there is no entry to look at.
struct ReadCase {
    const char* name;
    std::string text;
    std::string key;
    bool present;
    // Tells a bare key from one with an equals sign. Both "a" and "a=" leave an empty value, but
    // only the second has hasValue true.
    bool hasValue;
    std::string value;
};

class SettingsReadTest : public testing::TestWithParam<ReadCase> {};

// Parses the text once and looks only at the top level of the document, so a key inside a block
// counts as absent here.
TEST_P(SettingsReadTest, TopLevelEntry) {
    const ReadCase& c = GetParam();
    const SettingsDocument document = parseSettings(c.text);
    const SettingsEntry* entry = document.find(c.key);
    ASSERT_EQ(entry != nullptr, c.present);
    // An expected absence ends the test here, since the checks below would dereference a null
    // pointer.
    if (entry == nullptr)
        return;
    EXPECT_EQ(entry->hasValue, c.hasValue);
    EXPECT_EQ(entry->value, c.value);
}

// Blanks around the key and value are dropped, inner ones stay, and backticks protect everything
// between them. In "a=`x``y`" the doubled backtick stands for one, giving x`y. In "a=1}b=2" the
// brace ends the value 1 and is then passed over as a stray close, so b is still found at the top
// level. Unterminated quotes and block comments run to the end of the text instead of failing the
// parse.
INSTANTIATE_TEST_SUITE_P(
    Syntax, SettingsReadTest,
    testing::Values(ReadCase{"Plain", "a=1", "a", true, true, "1"},
                    ReadCase{"BlanksAroundEqualsAndTrailing", "a = 1  ", "a", true, true, "1"},
                    ReadCase{"TabsAroundEquals", "a\t=\t1\t", "a", true, true, "1"},
                    ReadCase{"InnerBlankKept", "a=x y", "a", true, true, "x y"},
                    ReadCase{"Backticks", "a=`x y`", "a", true, true, "x y"},
                    ReadCase{"DoubledBacktick", "a=`x``y`", "a", true, true, "x`y"},
                    ReadCase{"BacktickSpansLines", "a=`one\r\ntwo`\r\nb=2", "a", true, true, "one\r\ntwo"},
                    ReadCase{"UnterminatedBacktick", "a=`open", "a", true, true, "open"},
                    ReadCase{"LineCommentEndsValue", "a=1 // note", "a", true, true, "1"},
                    ReadCase{"BlockCommentEndsValue", "a=1/*note*/", "a", true, true, "1"},
                    ReadCase{"SingleSlashIsText", "a=1/2", "a", true, true, "1/2"},
                    ReadCase{"EqualsInValue", "a=x=y", "a", true, true, "x=y"},
                    ReadCase{"CommentedOutLine", "// a=1\nb=2", "a", false, false, ""},
                    ReadCase{"CommentedOutBlock", "/* a=1\n */ b=2", "a", false, false, ""},
                    ReadCase{"EntryAfterBlockComment", "/* a=1 */ b=2", "b", true, true, "2"},
                    ReadCase{"UnterminatedBlockComment", "b=2 /* a=1", "a", false, false, ""},
                    ReadCase{"KeyWithoutValue", "a", "a", true, false, ""},
                    ReadCase{"EmptyValue", "a=\r\nb=1", "a", true, true, ""},
                    ReadCase{"CrLfSeparated", "a=1\r\nb=2", "b", true, true, "2"},
                    ReadCase{"KeyTrailingBlanksDropped", "a  \t=1", "a", true, true, "1"},
                    ReadCase{"BraceEndsValue", "a=1}b=2", "b", true, true, "2"},
                    ReadCase{"NestedKeyNotTopLevel", "n { a=1 }", "a", false, false, ""},
                    ReadCase{"StrayCloseAtTopLevel", "} a=1", "a", true, true, "1"}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// A key followed by a brace becomes an entry without a value, and the entries inside it become its
// children in the order they were written. Finding "after" at the top level shows that both
// closing braces were matched to their blocks.
TEST(SettingsReader, NestedBlocks) {
    const SettingsDocument document = parseSettings("outer {\n inner = `v` \n deeper { x=1 }\n}\nafter=2");
    const SettingsEntry* outer = document.find("outer");
    ASSERT_NE(outer, nullptr);
    EXPECT_FALSE(outer->hasValue);
    ASSERT_EQ(outer->children.size(), 2u);
    EXPECT_EQ(outer->children[0].key, "inner");
    EXPECT_EQ(outer->children[0].value, "v");
    ASSERT_EQ(outer->children[1].children.size(), 1u);
    EXPECT_EQ(outer->children[1].children[0].key, "x");
    ASSERT_NE(document.find("after"), nullptr);
    EXPECT_EQ(document.find("after")->value, "2");
}

// Opens and closes 100000 blocks. A parser that called itself once per brace could exhaust the
// stack on such input. The entry b must still land at the top level, so the closing braces have to
// be consumed however deep the text goes.
TEST(SettingsReader, VeryDeepNestingStaysBounded) {
    const std::string deep = "a" + std::string(100000, '{') + "x=1" + std::string(100000, '}') + "b=2";
    const SettingsDocument document = parseSettings(deep);
    ASSERT_NE(document.find("b"), nullptr);
    EXPECT_EQ(document.find("b")->value, "2");
}

// Ties the writer to the reader: a value is wrapped in backticks only where the bare text would be
// read back differently. A lone slash or a further equals sign stays bare, while "a//b" needs
// quotes because the reader would take the second half for a comment and return a.
TEST(SettingsWriter, QuotesWhereTheReaderWouldSplit) {
    struct Case {
        std::string value, written;
    };
    for (const Case& c : {Case{"12", "12"}, Case{"-5", "-5"}, Case{"", ""}, Case{"a/b", "a/b"},
                          Case{"a=b", "a=b"}, Case{"a b", "`a b`"}, Case{"a\tb", "`a\tb`"},
                          Case{"a`b", "`a``b`"}, Case{"a//b", "`a//b`"}, Case{"a/*b", "`a/*b`"},
                          Case{"{x}", "`{x}`"}, Case{"l1\r\nl2", "`l1\r\nl2`"}, Case{" lead", "` lead`"}}) {
        // Checks the exact text as well as the round trip, because quoting every value would also
        // read back correctly.
        EXPECT_EQ(formatSettingsValue(c.value), c.written) << c.value;
        // What is written reads back unchanged.
        const SettingsDocument document = parseSettings("k=" + c.written + "\r\nnext=1");
        ASSERT_NE(document.find("k"), nullptr) << c.value;
        EXPECT_EQ(document.find("k")->value, c.value);
        // A following entry shows that the value ended where it should. A quote left open would
        // swallow the line break and next=1 along with it.
        EXPECT_NE(document.find("next"), nullptr) << c.value;
    }
}

// The longest decimal number at the start of the text counts, and the rest is ignored. In "1e+"
// the exponent has no digits, so only the 1 is used, and "0x10" stops at the x and gives 0. The
// words nan and inf are not numbers here, although the C library's strtod accepts them. Results
// outside the 32-bit range are clamped to its ends, as "1e999" shows.
TEST(SettingsNumber, LeadingDecimalTruncatedTowardZero) {
    struct Case {
        std::string text;
        int32_t value;
    };
    for (const Case& c : {Case{"12.7", 12},
                          Case{"abc", 0},
                          Case{"-3.9", -3},
                          Case{"  42", 42},
                          Case{"+5", 5},
                          Case{"12abc", 12},
                          Case{"1e3", 1000},
                          Case{"1e", 1},
                          Case{"1e+", 1},
                          Case{"5.", 5},
                          Case{".5", 0},
                          Case{"-", 0},
                          Case{"0x10", 0},
                          Case{"nan", 0},
                          Case{"inf", 0},
                          Case{"1e-999", 0},
                          Case{"1e999", INT32_MAX},
                          Case{"-1e999", INT32_MIN},
                          Case{"99999999999", INT32_MAX},
                          Case{"-99999999999", INT32_MIN}}) {
        EXPECT_EQ(settingsNumber(c.text), c.value) << c.text;
    }
}

using StoredValues = std::array<int32_t, 7>;

// Flattens the settings so that one comparison covers all seven fields. The order is that of the
// expected lists in these tests and of the lines formatSettings writes, so a new field has to be
// added in the same position everywhere.
StoredValues storedValues(const LauncherSettings& s) {
    return {s.downloadLimit, s.uploadLimit, s.remainSeeding, s.connectionsLimit, s.autoRestartDownloadingHard,
            s.firewall,      s.sendLog};
}

// The non-zero defaults are remainSeeding 1, connectionsLimit 200 and firewall 1. For these, a
// fallback to the default can be told from a value read as 0.
constexpr StoredValues kDefaults{0, 0, 1, 200, 0, 1, 0};

// Each text is applied to a fresh object, and a key that is not mentioned must end at its default.
TEST(LauncherSettingsRead, ValuesAndFallbacks) {
    struct Case {
        const char* text;
        StoredValues expected;
    };
    // An entry without a value, or with an empty one, keeps the default, but unreadable text
    // counts as 0: "remainSeeding=abc" gives 0, not 1. A connectionsLimit of zero or less discards
    // the whole set, so downloadLimit=50 is lost whether it stands before or after that line. Keys
    // inside a block or a comment have no effect.
    for (const Case& c : {
             Case{"", kDefaults},
             Case{"downloadLimit=12.7", {12, 0, 1, 200, 0, 1, 0}},
             Case{"downloadLimit=abc\r\nuploadLimit=3", {0, 3, 1, 200, 0, 1, 0}},
             Case{"remainSeeding=abc", {0, 0, 0, 200, 0, 1, 0}},
             Case{"remainSeeding=", kDefaults},
             Case{"remainSeeding", kDefaults},
             Case{"sendLog=-1", kDefaults},
             Case{"sendLog=2", {0, 0, 1, 200, 0, 1, 2}},
             Case{"connectionsLimit=0\r\ndownloadLimit=50\r\nsendLog=1", kDefaults},
             Case{"downloadLimit=50\r\nconnectionsLimit=-5", kDefaults},
             Case{"connectionsLimit=120\r\nfirewall=0\r\nautoRestartDownloadingHard=2",
                  {0, 0, 1, 120, 2, 0, 0}},
             Case{"n { downloadLimit=5 }", kDefaults},
             Case{"// downloadLimit=5\r\n/* uploadLimit=5 */", kDefaults},
         }) {
        LauncherSettings settings;
        settings.sendLog = 2;  // a value from before reading does not survive
        applySettings(settings, parseSettings(c.text));
        EXPECT_EQ(storedValues(settings), c.expected) << c.text;
    }
}

// Only fields that differ from their defaults are written, so untouched settings produce an empty
// text.
TEST(LauncherSettingsWrite, OnlyChangedValuesInOrder) {
    LauncherSettings settings;
    EXPECT_EQ(formatSettings(settings), "");
    settings.uploadLimit = 50;
    EXPECT_EQ(formatSettings(settings), "uploadLimit=50");
    // The fields are assigned out of order on purpose: the output must follow the fixed order, not
    // the order of the changes. Lines are joined by CR LF, with none after the last.
    settings.sendLog = 2;
    settings.downloadLimit = -5;
    settings.firewall = 0;
    settings.remainSeeding = 0;
    settings.connectionsLimit = 30;
    settings.autoRestartDownloadingHard = 1;
    EXPECT_EQ(formatSettings(settings),
              "downloadLimit=-5\r\nuploadLimit=50\r\nremainSeeding=0\r\nconnectionsLimit=30\r\n"
              "autoRestartDownloadingHard=1\r\nfirewall=0\r\nsendLog=2");
}

using testsupport::readFile;

// Every field is given a value different from its default. One that was not saved or not loaded
// would come back as its default and fail the comparison.
TEST(LauncherSettingsFile, RoundTrip) {
    testsupport::TempFolder folder;
    const auto file = folder.path() / "roreravuru.ini";
    LauncherSettings saved;
    saved.downloadLimit = 100;
    saved.uploadLimit = 50;
    saved.remainSeeding = 0;
    saved.connectionsLimit = 120;
    saved.autoRestartDownloadingHard = 1;
    saved.firewall = 0;
    saved.sendLog = 1;
    ASSERT_TRUE(saveSettings(saved, file));
    LauncherSettings loaded;
    loadSettings(loaded, file);
    EXPECT_EQ(storedValues(loaded), storedValues(saved));
}

TEST(LauncherSettingsFile, SingleChangeIsExactlyOneLine) {
    testsupport::TempFolder folder;
    const auto file = folder.path() / "roreravuru.ini";
    LauncherSettings settings;
    settings.uploadLimit = 50;
    ASSERT_TRUE(saveSettings(settings, file));
    EXPECT_EQ(readFile(file), "uploadLimit=50");
}

// With nothing to write, saving removes the file instead of leaving an empty one. The file is
// created first so that the removal can be observed.
TEST(LauncherSettingsFile, AllDefaultsDeletesTheFile) {
    testsupport::TempFolder folder;
    const auto file = folder.path() / "roreravuru.ini";
    testsupport::writeFile(file, "downloadLimit=5");
    LauncherSettings settings;
    ASSERT_TRUE(saveSettings(settings, file));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(saveSettings(settings, file));  // nothing to delete
}

TEST(LauncherSettingsFile, MissingFileGivesDefaults) {
    testsupport::TempFolder folder;
    LauncherSettings settings;
    // A non-default value set beforehand shows that a missing file resets the settings rather than
    // leaving them as they were.
    settings.downloadLimit = 7;
    loadSettings(settings, folder.path() / "absent.ini");
    EXPECT_EQ(storedValues(settings), kDefaults);
}

// The parent folder does not exist, and saving neither creates it nor throws: it returns false and
// the settings in memory stay usable.
TEST(LauncherSettingsFile, UnwritableFolderKeepsValuesAndReportsFailure) {
    testsupport::TempFolder folder;
    LauncherSettings settings;
    settings.uploadLimit = 50;
    EXPECT_FALSE(saveSettings(settings, folder.path() / "missing" / "roreravuru.ini"));
    EXPECT_EQ(settings.uploadLimit, 50);
}

}  // namespace
