/*
 * Checks the command-line parser and the reader for byte counts. The parser is told which options
 * take a value and which are plain flags, and sorts the arguments into positional ones, values and
 * flags; whatever fits none of these makes it fail. The byte counts run through a table of
 * accepted and refused texts.
 */
#include <gtest/gtest.h>

#include "publish/commandOptions.h"

namespace {

TEST(CommandOptions, SeparatesPositionalArgumentsOptionsAndFlags) {
    const std::vector<std::string_view> args = {"tree", "--tracker", "a", "v1", "--help", "--tracker", "b"};
    publish::CommandOptions options;
    std::string error;
    ASSERT_TRUE(options.parse(args, {"tracker"}, {"help"}, error)) << error;
    EXPECT_EQ(options.positional(), (std::vector<std::string>{"tree", "v1"}));
    EXPECT_TRUE(options.has("help"));
    EXPECT_EQ(options.values("tracker"), (std::vector<std::string>{"a", "b"}));
    // A repeated option keeps its values in the order given, and asking for a single value yields
    // the last one.
    EXPECT_EQ(options.value("tracker"), "b");

    const std::vector<std::string_view> unknown = {"--trackr", "a"};
    EXPECT_FALSE(options.parse(unknown, {"tracker"}, {}, error));
    // The option is known but ends the list, so there is no value to take.
    const std::vector<std::string_view> missing = {"--tracker"};
    EXPECT_FALSE(options.parse(missing, {"tracker"}, {}, error));
}

TEST(CommandOptions, ByteCountsTakeBinarySuffixesAndRefuseOverflow) {
    struct Case {
        const char* text;
        bool ok;
        uint64_t value;
    };
    // Suffixes count in powers of 1024 in either case, so 3M is 3 * 1048576 = 3145728. The last
    // row has few digits but still overflows: 17179869184 is 2^34, and times 2^30 that makes 2^64,
    // one above UINT64_MAX.
    const Case cases[] = {{"0", true, 0},
                          {"4096", true, 4096},
                          {"3M", true, 3u << 20},
                          {"2g", true, 2ull << 30},
                          {"16K", true, 16384},
                          {"", false, 0},
                          {"M", false, 0},
                          {"1.5M", false, 0},
                          {"12MB", false, 0},
                          {"-1", false, 0},
                          {"18446744073709551615", true, UINT64_MAX},
                          {"18446744073709551616", false, 0},
                          {"17179869184G", false, 0}};
    for (const Case& c : cases) {
        uint64_t value = 0;
        EXPECT_EQ(publish::parseByteCount(c.text, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

}  // namespace
