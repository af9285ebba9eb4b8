/*
 * Checks how a command line or an argument array becomes a list of arguments, and how that list is
 * then searched, joined and scanned for switches. Most tests fill a LaunchArguments with parse and
 * query it afterwards. Entry 0 is the executable, which fixes the positions findSwitch reports and
 * the part joinArguments leaves out. The last test covers folderOfArgument, which works on a plain
 * path without a list.
 */
#include "engine/launchArguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace launcher {
namespace {

struct ParseCase {
    const char* name;
    std::string commandLine;
    std::vector<std::string> expected;
};

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

// Parses twice with the same object, since a second parse must replace the earlier arguments, not
// add to them.
TEST_P(ParseTest, SplitsIntoArguments) {
    LaunchArguments arguments;
    arguments.parse("stale entries are dropped");
    arguments.parse(GetParam().commandLine);
    EXPECT_EQ(arguments.all(), GetParam().expected);
}

// A quote is special only at the start of an argument: a"b keeps it as text. The closing quote
// ends the argument even without a blank, so "a b"c gives two entries, and an empty pair gives an
// empty one. Arguments longer than 1023 characters are cut, and the remainder is dropped instead
// of becoming another argument.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, ParseTest,
    ::testing::Values(
        ParseCase{"QuotedPathWithBlank",
                  R"("C:\Games\My Velmora\roreravuru.exe" /LOG)",
                  {R"(C:\Games\My Velmora\roreravuru.exe)", "/LOG"}},
        ParseCase{"AllSixBlanks", "a\tb\nc\rd\ve\ff g", {"a", "b", "c", "d", "e", "f", "g"}},
        ParseCase{"LeadingAndTrailingBlanks", "  \t a  b \t ", {"a", "b"}}, ParseCase{"Empty", "", {}},
        ParseCase{"OnlyBlanks", " \t\r\n", {}}, ParseCase{"EmptyQuotes", R"(x "" y)", {"x", "", "y"}},
        ParseCase{"UnterminatedQuote", R"(x "a b)", {"x", "a b"}},
        ParseCase{"QuoteInsideTokenIsKept", R"(a"b c)", {R"(a"b)", "c"}},
        ParseCase{"QuotedTokenEndsAtQuote", R"("a b"c)", {"a b", "c"}},
        ParseCase{"LongArgumentCut", "x " + std::string(2000, 'q'), {"x", std::string(1023, 'q')}},
        ParseCase{"LongQuotedArgumentCut", "\"" + std::string(1500, 'z') + "\"", {std::string(1023, 'z')}}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

// The comparison respects case, so /NOERROR is not found as /noerror. The result is the index of
// the first match, counting the executable as 0, or -1 when there is none.
TEST(LaunchArgumentsTest, FindSwitchMatchesWholeArgumentExactly) {
    LaunchArguments arguments;
    arguments.parse("roreravuru.exe /NOERROR /forceupdate /noerrorx /forceupdate");
    EXPECT_EQ(arguments.findSwitch("/noerror"), -1);
    EXPECT_EQ(arguments.findSwitch("/forceupdate"), 2);
    EXPECT_EQ(arguments.findSwitch("/noerrorx"), 3);
    EXPECT_EQ(arguments.findSwitch("/noerro"), -1);
}

// Each argument gets a blank in front, so the result can be appended straight to an executable's
// path, and it is empty when there are no arguments.
TEST(LaunchArgumentsTest, JoinArgumentsSkipsTheExecutable) {
    LaunchArguments arguments;
    arguments.parse("roreravuru.exe /forceupdate /LOG");
    EXPECT_EQ(arguments.joinArguments(), " /forceupdate /LOG");
    arguments.parse("roreravuru.exe");
    EXPECT_EQ(arguments.joinArguments(), "");
    // Added arguments go to the end of the parsed list and are joined in the same way.
    arguments.add("/place");
    arguments.add("RU");
    EXPECT_EQ(arguments.joinArguments(), " /place RU");
}

// Arguments that arrive already separated skip the splitting but are still subject to the length
// limit.
TEST(LaunchArgumentsTest, AssignCutsLongArguments) {
    const std::string longArgument(1100, 'a');
    const char* argv[] = {"/opt/velmora/roreravuru.exe", longArgument.c_str()};
    LaunchArguments arguments;
    arguments.assign(2, argv);
    ASSERT_EQ(arguments.size(), 2u);
    EXPECT_EQ(arguments[1].size(), LaunchArguments::maxArgumentLength);
}

struct DetectCase {
    const char* commandLine;
    bool log;
    bool updater;
};

// Unlike findSwitch, detection ignores case. The name must still match in full after a slash, so
// /LOGX, -LOG and a bare LOG do not count.
TEST(DetectSwitchesTest, LogAndUpdaterIgnoreCaseButNeedThePrefix) {
    const DetectCase cases[] = {
        {"l.exe /LOG", true, false},
        {"l.exe /log", true, false},
        {"l.exe /Log /ZOZUZURED", true, true},
        {"l.exe LOG zozuzured", false, false},
        {"l.exe /LOGX /zozuzured2", false, false},
        {"l.exe -LOG", false, false},
        {"l.exe /", false, false},
    };
    for (const DetectCase& c : cases) {
        LaunchArguments arguments;
        arguments.parse(c.commandLine);
        DetectedSwitches found = detectSwitches(arguments);
        EXPECT_EQ(found.logRequested, c.log) << c.commandLine;
        EXPECT_EQ(found.startedByUpdater, c.updater) << c.commandLine;
    }
}

// The separator itself is dropped. A path with backslashes is cut at the last of them, even when a
// slash comes later: C:\a/b\c/roreravuru.exe gives C:\a/b. A path with slashes alone is cut at the
// last slash, and a bare file name gives an empty folder.
TEST(FolderOfArgumentTest, CutsAtLastSeparator) {
    EXPECT_EQ(folderOfArgument(R"(C:\Games\Velmora\roreravuru.exe)"), R"(C:\Games\Velmora)");
    EXPECT_EQ(folderOfArgument("/opt/velmora/roreravuru.exe"), "/opt/velmora");
    EXPECT_EQ(folderOfArgument(R"(C:\a/b\c/roreravuru.exe)"), R"(C:\a/b)");
    EXPECT_EQ(folderOfArgument("roreravuru.exe"), "");
}

}  // namespace
}  // namespace launcher
