/*
 * Runs a copy of the probe program in a temporary launcher folder and checks which files it leaves
 * and what they hold. Each test prepares the folder, runs the probe in one mode through the
 * fixture, then reads the log back. Exact log contents go through one shared checker, which takes
 * the expected lines without their time stamps and thread identifiers. TMPDIR is redirected for
 * each test, so a log that falls back to the temporary folder can be found and does not touch the
 * real one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/fileContent.h"
#include "support/tempFolder.h"

namespace fs = std::filesystem;

namespace {

using testsupport::readFile;

// Sorted because directory iteration has no fixed order and two listings are compared directly.
// Only paths are listed, so a changed file content goes unnoticed.
std::vector<fs::path> listTree(const fs::path& folder) {
    std::vector<fs::path> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        entries.push_back(entry.path());
    std::sort(entries.begin(), entries.end());
    return entries;
}

// A launcher folder with a copy of the probe, and a separate temporary folder that TMPDIR names
// while the test runs.
class LoggingTest : public ::testing::Test {
protected:
    void SetUp() override {
        launcher_ = root_.path() / "launcher";
        temp_ = root_.path() / "temp";
        fs::create_directories(launcher_);
        fs::create_directories(temp_);
        fs::copy_file(LOGGING_PROBE, launcher_ / "roreravuru.exe");
        // Copied into a string because setenv may invalidate the pointer that getenv returned.
        if (const char* previous = std::getenv("TMPDIR"))
            previousTemp_ = previous;
        ::setenv("TMPDIR", temp_.c_str(), 1);
    }
    // A variable that was unset before is unset again, not left empty, so later tests in the
    // process find the environment as it was.
    void TearDown() override {
        if (previousTemp_)
            ::setenv("TMPDIR", previousTemp_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

    // A failed ASSERT leaves only this function; the calling test goes on to its own checks.
    void runProbe(const std::string& mode) {
        auto process = platform::Process::startArgv(launcher_ / "roreravuru.exe", {mode},
                                                    platform::StartOptions{launcher_});
        ASSERT_TRUE(process) << platform::errorText(process.error());
        ASSERT_EQ(process->wait(std::chrono::seconds(30)), platform::WaitResult::Exited);
        auto code = process->exitCode();
        ASSERT_TRUE(code);
        EXPECT_EQ(*code, 0u);
    }

    testsupport::TempFolder root_{"velmora-logging"};
    fs::path launcher_, temp_;
    std::optional<std::string> previousTemp_;
};

// Checks the log byte for byte; only time stamps and the thread identifier vary.
void expectLog(const std::string& log, const std::vector<std::string>& lines) {
    const std::string header = "REVISION: 19600  Part: 0\r\n";
    ASSERT_EQ(log.substr(0, header.size()), header);
    // 10 characters of date, a space, 12 of time with milliseconds and a closing space make the 24
    // that are cut off below.
    const std::regex stamp("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} ");
    const std::regex thread("\\[[0-9A-F]{4,}\\] ");
    size_t at = header.size();
    std::string tid;
    for (const std::string& expected : lines) {
        SCOPED_TRACE(expected);
        const size_t end = log.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = log.substr(at, end - at);
        // The fixed part is 24 characters of stamp and 21 of level label, so the thread identifier
        // starts at 45.
        ASSERT_GT(line.size(), 24u + 21u);
        EXPECT_TRUE(std::regex_match(line.substr(0, 24), stamp)) << line;
        const std::string label = line.substr(24, 21);
        // The identifier has four or more digits, so its end is searched for. With "[1A2B] " the
        // bracket closes at 50 and the identifier is the 7 characters from 45, closing space
        // included.
        const size_t close = line.find("] ", 45);
        ASSERT_NE(close, std::string::npos);
        const std::string id = line.substr(45, close + 2 - 45);
        EXPECT_TRUE(std::regex_match(id, thread)) << line;
        // The first line sets the identifier that all later lines must repeat.
        if (tid.empty())
            tid = id;
        EXPECT_EQ(id, tid);
        // Label and message are joined again without the identifier. The label is padded on the
        // left: ten spaces, "(LL_ERROR)" and one space make 21.
        EXPECT_EQ(label + line.substr(close + 2), expected);
        at = end + 2;
    }
    // Surplus lines fail here, which is how a level that should have been filtered out is caught.
    EXPECT_EQ(at, log.size()) << "unexpected bytes: " << log.substr(at);
}

// Levels 0 to 6 only; the probe's info, debug, trace and 12 lines must be missing from a normal
// log.
const std::vector<std::string> kNormalLines = {
    "  (LL_INTERNALERROR) logEveryLevel: level 0",
    "     (LL_FATALERROR) logEveryLevel: level 1",
    "          (LL_ERROR) logEveryLevel: Failed to create patches (error code 5)",
    "     (LL_GAME_ERROR) logEveryLevel: level 3",
    "      (LL_MOB_ERROR) logEveryLevel: level 4",
    "        (LL_WARNING) logEveryLevel: level 5",
    "      (LL_EMERGENCE) logEveryLevel: level 6",
};

TEST_F(LoggingTest, LogBesideTheLauncherReplacesAnEarlierOne) {
    { std::ofstream(launcher_ / "roreravuru.log") << "a much longer log of an earlier run\n"; }
    runProbe("normal");
    // Any text left from the earlier log would break the header check or remain as unexpected
    // bytes.
    expectLog(readFile(launcher_ / "roreravuru.log"), kNormalLines);
    EXPECT_FALSE(fs::exists(temp_ / "roreravuru.log"));
}

TEST_F(LoggingTest, VerboseLogStartsWithTheFolderListingAndHoldsDebugLines) {
    fs::create_directories(launcher_ / "data");
    fs::create_directories(launcher_ / "empty");
    { std::ofstream(launcher_ / "data" / "a.bin") << "abc"; }
    { std::ofstream(launcher_ / ".hidden") << ""; }
    // This file has both a leading dot and no owner write permission; its value is expected to be
    // 0x00000023 where the other files have 0x00000020.
    fs::permissions(launcher_ / ".hidden", fs::perms::owner_write, fs::perm_options::remove);
    runProbe("verbose");

    // The listing follows the system's order: check it as a set, and that a folder's files
    // follow its own "Content of" line; then the rest of the log line by line.
    std::string log = readFile(launcher_ / "roreravuru.log");
    const std::regex listingLine("[^\r\n]*collectAllFiles: ([^\r\n]*)\r\n");
    std::vector<std::string> listing;
    for (std::sregex_iterator it(log.begin(), log.end(), listingLine), end; it != end; ++it)
        listing.push_back((*it)[1]);
    // The listing lines are taken out because the checker needs a fixed order.
    log = std::regex_replace(log, listingLine, "");

    const std::string root = launcher_.string();
    const auto dataAt = std::find(listing.begin(), listing.end(), "Content of " + root + "/data...");
    ASSERT_NE(dataAt, listing.end());
    ASSERT_NE(dataAt + 1, listing.end());
    // The folder holds one file, so the very next line must be that file.
    EXPECT_EQ(*(dataAt + 1), "a.bin (3) - 0x00000020");
    ASSERT_FALSE(listing.empty());
    EXPECT_EQ(listing.front(), "Content of " + root + "...");
    // The log is already open and growing when it is listed, so its size is replaced by N.
    for (std::string& line : listing)
        line = std::regex_replace(line, std::regex("^roreravuru\\.log \\([0-9]+\\)"), "roreravuru.log (N)");
    std::sort(listing.begin(), listing.end());
    std::vector<std::string> expected = {
        "Content of " + root + "...",
        "Content of " + root + "/data...",
        "Content of " + root + "/empty...",
        "a.bin (3) - 0x00000020",
        ".hidden (0) - 0x00000023",
        "roreravuru.exe (" + std::to_string(fs::file_size(launcher_ / "roreravuru.exe")) + ") - 0x00000020",
        "roreravuru.log (N) - 0x00000020",
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listing, expected);

    // This line comes from initLog, not from the listing code, so it is still there after the
    // removal and precedes the probe's own lines.
    std::vector<std::string> lines = {"          (LL_DEBUG) initLog: Initial folder content: "};
    lines.insert(lines.end(), kNormalLines.begin(), kNormalLines.end());
    // Verbose adds info and debug; trace and level 12 stay out.
    lines.push_back("           (LL_INFO) logEveryLevel: level 7");
    lines.push_back("          (LL_DEBUG) logEveryLevel: level 8");
    expectLog(log, lines);
}

TEST_F(LoggingTest, UnwritableLauncherFolderSendsTheLogToTheTemporaryFolder) {
    // A folder in the log's place cannot be opened for writing, not even by root.
    fs::create_directory(launcher_ / "roreravuru.log");
    runProbe("normal");
    // The folder in the way must be neither replaced nor filled.
    EXPECT_TRUE(fs::is_directory(launcher_ / "roreravuru.log"));
    EXPECT_TRUE(fs::is_empty(launcher_ / "roreravuru.log"));
    expectLog(readFile(temp_ / "roreravuru.log"), kNormalLines);
}

TEST_F(LoggingTest, ForcedModeWritesNothingAtAll) {
    const auto launcherBefore = listTree(launcher_);
    runProbe("forced");
    // Without initLog no log may appear, neither beside the launcher nor in the temporary folder.
    EXPECT_EQ(listTree(launcher_), launcherBefore);
    EXPECT_TRUE(listTree(temp_).empty());
}

}  // namespace
