// The key=value tables: parser rules, the hash map's growth and chains, the embedded defaults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/configTable.h"
#include "config/murmurHash2.h"
#include "config/stringTable.h"
#include "config/textEncoding.h"
#include "config/textFormat.h"
#include "config/textTable.h"

namespace {

// The text is UTF-16 while keys are narrow strings, so each lookup also depends on how the parser
// narrows the keys it stores.
struct ParseCase {
    const char* name;
    std::u16string text;
    std::string key;
    bool present;
    std::u16string value;
};

class ParseTest : public testing::TestWithParam<ParseCase> {};

// Uses both ways of access: find gives null for an absent key, while lookup gives an empty value.
// That is why absent cases expect u"", and why only find can tell "a=" from a missing a.
TEST_P(ParseTest, LookupAfterParsing) {
    const ParseCase& c = GetParam();
    StringTable table;
    table.parseText(c.text);
    const StringTable::Entry* entry = table.find(c.key);
    ASSERT_EQ(entry != nullptr, c.present);
    EXPECT_EQ(table.lookup(c.key), c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ParseTest,
    testing::Values(ParseCase{"FirstEqualsSplits", u"a=b=c", "a", true, u"b=c"},
                    ParseCase{"LeadingBlankIsPartOfKey", u" a=1", " a", true, u"1"},
                    ParseCase{"LookupWithoutBlankMisses", u" a=1", "a", false, u""},
                    ParseCase{"BlanksAroundEqualsKept", u"a = b", "a ", true, u" b"},
                    ParseCase{"CrLfDropsCr", u"a=1\r\nb=2", "a", true, u"1"},
                    ParseCase{"OnlyOneFinalCrRemoved", u"a=1\r\r\nb=2", "a", true, u"1\r"},
                    ParseCase{"LastLineWithoutLineFeed", u"a=1\nb=2", "b", true, u"2"},
                    ParseCase{"FinalCrOnLastLine", u"a=1\r", "a", true, u"1"},
                    ParseCase{"DoubleSlashIsComment", u"//a=1", "//a", false, u""},
                    ParseCase{"SingleSlashStartsKey", u"/a=1", "/a", true, u"1"},
                    ParseCase{"LineWithoutEqualsIgnored", u"noequals\na=1", "noequals", false, u""},
                    ParseCase{"EmptyLinesSkipped", u"\n\n\na=1\n\n", "a", true, u"1"},
                    ParseCase{"BrBecomesLineFeed", u"a=one<br>two", "a", true, u"one\ntwo"},
                    ParseCase{"TwoBrThreeLines", u"a=x<br>y<br>z", "a", true, u"x\ny\nz"},
                    ParseCase{"BrNotRescanned", u"a=<b<br>r>", "a", true, u"<b\nr>"},
                    ParseCase{"LaterValueWins", u"a=1\na=2", "a", true, u"2"},
                    ParseCase{"QuotesKept", u"installDir=\"Velmora\"", "installDir", true, u"\"Velmora\""},
                    ParseCase{"EmptyValue", u"a=", "a", true, u""},
                    ParseCase{"EmptyKey", u"=v", "", true, u"v"},
                    ParseCase{"WideKeyNarrowedToQuestionMarks", u"\u043a\u043b\u044e\u0447=1", "????", true,
                              u"1"},
                    ParseCase{"CaseSensitive", u"Key=1", "key", false, u""}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// Builds resource bytes: two leading bytes, then each unit with its low byte first, so 'a' becomes
// 0x61 0x00. The defaults are the UTF-16 little-endian byte order mark; the parameters let a test
// put something else there.
std::vector<uint8_t> utf16Bytes(std::u16string_view text, uint8_t bom0 = 0xFF, uint8_t bom1 = 0xFE) {
    std::vector<uint8_t> bytes{bom0, bom1};
    for (const char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    return bytes;
}

// With zeros in place of the byte order mark the first entry must still be read. Text stored
// without a mark would therefore lose its first character.
TEST(StringTableResource, FirstTwoBytesSkippedWithoutInspection) {
    StringTable table;
    table.parseResource(utf16Bytes(u"a=1", 0, 0));
    EXPECT_EQ(table.lookup("a"), u"1");
}

// The mark and three units make 8 bytes, and the added one makes 9. It is half a unit and must be
// dropped, not read as part of the value.
TEST(StringTableResource, OddTrailingByteAndTinyResources) {
    StringTable table;
    std::vector<uint8_t> bytes = utf16Bytes(u"a=1");
    bytes.push_back('x');
    table.parseResource(bytes);
    EXPECT_EQ(table.lookup("a"), u"1");
    StringTable empty;
    // Resources shorter than the two skipped bytes must add nothing. Subtracting 2 from an
    // unsigned size of 1 or 0 without a check would wrap to a huge length.
    empty.parseResource(std::vector<uint8_t>{0xFF});
    empty.parseResource({});
    EXPECT_EQ(empty.size(), 0u);
}

// Parsing does not clear the table, so a second text can override single keys and leave the others
// in place.
TEST(StringTableResource, ParsingAddsToExistingContent) {
    StringTable table;
    table.parseText(u"a=1\nb=2");
    table.parseText(u"b=3");
    EXPECT_EQ(table.lookup("a"), u"1");
    EXPECT_EQ(table.lookup("b"), u"3");
}

// Pins the hash, which decides the bucket of every key. MurmurHash2 reads four bytes at a time and
// handles the rest separately. The keys cover remainders of one, two and three bytes, an exact
// block in "abcd", and several blocks with a remainder in "updates_address".
TEST(MurmurHash2, KnownValues) {
    struct Case {
        std::string_view key;
        uint32_t hash;
    };
    for (const Case& c :
         {Case{"", 0x0}, Case{"a", 0x92685f5e}, Case{"ab", 0x1aa14063}, Case{"abc", 0x13577c9b},
          Case{"abcd", 0x26873021}, Case{"updates_address", 0xdbcd0c0f}, Case{"hello world", 0x44a81419}}) {
        EXPECT_EQ(murmurHash2(c.key), c.hash) << c.key;
    }
}

// No buckets exist until the first insertion, which creates 10. The array doubles when a new entry
// would make the count exceed half the buckets: 5 entries fit in 10, the 6th brings 20, 10 still
// fit, and the 11th brings 40.
TEST(StringTableMap, BucketsGrowByTheRule) {
    struct Step {
        int entries;
        size_t buckets;
    };
    StringTable table;
    int inserted = 0;
    for (const Step& step : {Step{0, 0}, Step{1, 10}, Step{5, 10}, Step{6, 20}, Step{10, 20}, Step{11, 40}}) {
        // Each step continues from the previous one, so the same table passes through every size.
        while (inserted < step.entries)
            table.set("k" + std::to_string(inserted++), u"v");
        EXPECT_EQ(table.bucketCount(), step.buckets) << step.entries << " entries";
    }
    // Growing changes the bucket of a key, so all 11 entries must still be found after two
    // enlargements.
    for (int i = 0; i < inserted; ++i)
        EXPECT_EQ(table.lookup("k" + std::to_string(i)), u"v");
}

// Five entries are the most that 10 buckets take. Overwriting must find the existing key before it
// considers growth, otherwise the count would go to 20 here.
TEST(StringTableMap, OverwriteDoesNotGrow) {
    StringTable table;
    for (int i = 0; i < 5; ++i)
        table.set("k" + std::to_string(i), u"v");
    table.set("k0", u"w");
    EXPECT_EQ(table.bucketCount(), 10u);
    EXPECT_EQ(table.size(), 5u);
    EXPECT_EQ(table.lookup("k0"), u"w");
}

TEST(StringTableMap, NewEntryGoesToHeadOfChain) {
    // Two keys that share a bucket of the first 10-bucket array.
    std::string first;
    std::string second;
    // The break below leaves only the inner loop, so this condition ends the outer one once a pair
    // is found. A pair is certain to exist, because any 11 keys spread over 10 buckets must share
    // one.
    for (int i = 0; i < 100 && second.empty(); ++i) {
        for (int j = i + 1; j < 100; ++j) {
            const std::string a = "k" + std::to_string(i);
            const std::string b = "k" + std::to_string(j);
            if (murmurHash2(a) % 10 == murmurHash2(b) % 10) {
                first = a;
                second = b;
                break;
            }
        }
    }
    ASSERT_FALSE(second.empty());
    StringTable table;
    table.set(first, u"1");
    table.set(second, u"2");
    // Two entries do not trigger growth, so the bucket index computed with modulo 10 is still
    // valid. The newer key comes first in the chain.
    EXPECT_EQ(table.chain(murmurHash2(first) % 10), (std::vector<std::string_view>{second, first}));
}

// Compares addresses, not contents: a failed lookup returns a reference to one shared object
// instead of a temporary. The table without entries has zero buckets, so lookup must return before
// taking the hash modulo the bucket count.
TEST(StringTableMap, AbsentKeyYieldsTheSharedEmptyValue) {
    StringTable empty;
    EXPECT_EQ(&empty.lookup("x"), &emptyTableValue());
    StringTable filled;
    filled.parseText(u"a=1");
    EXPECT_EQ(&filled.lookup("x"), &emptyTableValue());
    EXPECT_TRUE(emptyTableValue().empty());
}

// The boundary lies between 0x7F, which is kept, and 0x80, which is replaced. The length 7 takes
// three of the question marks in the literal, one for each of the three units above 127.
TEST(StringTable, NarrowCopyReplacesUnitsAbove127) {
    EXPECT_EQ(narrowCopy(u"abc\u007f\u0080\u0444\u00e9"), std::string("abc\x7f????", 7));
}

// The scan goes from left to right and continues after the inserted text. In "aaa" the first two
// letters become b and the single a left over no longer matches, giving "ba". An empty placeholder
// would match at every position, so it leaves the text unchanged.
TEST(TextFormat, ReplaceAll) {
    struct Case {
        std::u16string text, placeholder, replacement, expected;
    };
    for (const Case& c : {
             Case{u"<x>-<x>", u"<x>", u"ab", u"ab-ab"},
             Case{u"<x><x>", u"<x>", u"1", u"11"},
             Case{u"<x>", u"<x>", u"<x><x>", u"<x><x>"},  // one pass, no endless growth
             Case{u"no placeholder", u"<x>", u"1", u"no placeholder"},
             Case{u"aaa", u"aa", u"b", u"ba"},
             Case{u"text", u"", u"1", u"text"},
         }) {
        std::u16string text = c.text;
        replaceAll(text, c.placeholder, c.replacement);
        EXPECT_EQ(text, c.expected) << utf16ToUtf8(c.text);
    }
}

// The slash lets file names be appended directly to the base. One that is already there must not
// be doubled, and both addresses follow the same rule.
TEST(BaseAddresses, OneSlashAppendedWhenMissing) {
    struct Case {
        std::u16string value;
        std::string base;
    };
    for (const Case& c : {Case{u"updates.velmora.example/beta", "updates.velmora.example/beta/"},
                          Case{u"updates.velmora.example/beta/", "updates.velmora.example/beta/"},
                          Case{u"127.0.0.1:8080", "127.0.0.1:8080/"}}) {
        ConfigTable table;
        table.set("updates_address", c.value);
        table.set("torrents_address", c.value);
        const BaseAddresses bases = readBaseAddresses(table);
        EXPECT_EQ(bases.update, c.base);
        EXPECT_EQ(bases.torrent, c.base);
    }
}

// This test program carries the default resources, embedded after linking.
TEST(EmbeddedDefaults, ConfigurationHasEveryKey) {
    ConfigTable table;
    load(table);
    for (const char* key : {"updates_address", "testupdates_address", "torrents_address", "tracker_address",
                            "banners_address", "help_url", "website_url", "pay_url", "faq_url", "news_url",
                            "patchnotes_url", "register_url", "forum_url", "installDir", "installShortcut",
                            "login_address", "internet_probe_host", "report_server"}) {
        // An absent key also yields an empty value, so this one check catches both missing and
        // blank entries.
        EXPECT_FALSE(lookup(table, key).empty()) << key;
    }
    // The value has no slash at its end; readBaseAddresses adds it when the base address is built.
    EXPECT_TRUE(lookupNarrow(table, "updates_address").ends_with("/beta"));
    EXPECT_TRUE(lookupNarrow(table, "testupdates_address").ends_with("/test"));
    EXPECT_TRUE(lookupNarrow(table, "torrents_address").ends_with("/torrents"));
    EXPECT_NE(lookupNarrow(table, "tracker_address").find(":2710/announce"), std::string::npos);
    EXPECT_TRUE(lookupNarrow(table, "banners_address").ends_with("/banners/"));
    EXPECT_EQ(lookup(table, "news_url"), u"news.php");
    EXPECT_EQ(lookup(table, "patchnotes_url"), u"patchnotes.htm");
    // The parser keeps quotes, so they are part of the value that callers receive.
    EXPECT_EQ(lookup(table, "installDir"), u"\"Velmora\"");
    EXPECT_EQ(lookup(table, "installShortcut"), u"\"Velmora\"");
    // The commented lines have no effect.
    EXPECT_EQ(find(table, "//banner_url"), nullptr);
    EXPECT_EQ(find(table, "banner_url"), nullptr);
}

TEST(EmbeddedDefaults, TextsHold122EntriesWithLineBreaks) {
    TextTable texts;
    load(texts);
    // The 120 texts of the original table, the unwritable folder named after a failed raised
    // restart, and the updater's refusal of unsigned files.
    EXPECT_EQ(texts.size(), 122u);
    // Takes a copy, because replaceAll changes its argument in place and the table's entry must
    // keep its placeholders.
    std::u16string text = lookup(texts, "downloaded");
    replaceAll(text, u"<down>", u"12");
    replaceAll(text, u"<total>", u"340");
    EXPECT_EQ(utf16ToUtf8(text), "Скачано: 12 из 340 Мб");
    // The line feed comes from a <br> in the resource, as a real one would end the entry.
    EXPECT_EQ(utf16ToUtf8(lookup(texts, "error_connect")),
              "Не удалось подключиться к серверу обновлений.\nПожалуйста, попробуйте позже.");
    EXPECT_EQ(utf16ToUtf8(lookup(texts, "startup_text")),
              "Запускается загрузчик Velmora. Пожалуйста, подождите...");
}

// No resource has the number 999 here. Loading it must leave the table empty without failing, and
// the base address then becomes just "/", since the slash is added to an empty value too.
TEST(EmbeddedDefaults, MissingResourceLeavesTableEmpty) {
    ConfigTable table;
    load(table, 999);
    EXPECT_EQ(table.size(), 0u);
    EXPECT_TRUE(lookup(table, "updates_address").empty());
    EXPECT_EQ(readBaseAddresses(table).update, "/");
}

}  // namespace
