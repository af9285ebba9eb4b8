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
        if (const char* previous = std::getenv("TMPDIR"))
            previousTemp_ = previous;
        ::setenv("TMPDIR", temp_.c_str(), 1);
    }
    void TearDown() override {
        if (previousTemp_)
            ::setenv("TMPDIR", previousTemp_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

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
    const std::regex stamp("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} ");
    const std::regex thread("\\[[0-9A-F]{4,}\\] ");
    size_t at = header.size();
    std::string tid;
    for (const std::string& expected : lines) {
        SCOPED_TRACE(expected);
        const size_t end = log.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = log.substr(at, end - at);
        ASSERT_GT(line.size(), 24u + 21u);
        EXPECT_TRUE(std::regex_match(line.substr(0, 24), stamp)) << line;
        const std::string label = line.substr(24, 21);
        const size_t close = line.find("] ", 45);
        ASSERT_NE(close, std::string::npos);
        const std::string id = line.substr(45, close + 2 - 45);
        EXPECT_TRUE(std::regex_match(id, thread)) << line;
        if (tid.empty())
            tid = id;
        EXPECT_EQ(id, tid);
        EXPECT_EQ(label + line.substr(close + 2), expected);
        at = end + 2;
    }
    EXPECT_EQ(at, log.size()) << "unexpected bytes: " << log.substr(at);
}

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
    expectLog(readFile(launcher_ / "roreravuru.log"), kNormalLines);
    EXPECT_FALSE(fs::exists(temp_ / "roreravuru.log"));
}

TEST_F(LoggingTest, VerboseLogStartsWithTheFolderListingAndHoldsDebugLines) {
    runProbe("verbose");
    std::vector<std::string> lines = {"          (LL_DEBUG) initLog: Initial folder content: "};
    lines.insert(lines.end(), kNormalLines.begin(), kNormalLines.end());
    lines.push_back("           (LL_INFO) logEveryLevel: level 7");
    lines.push_back("          (LL_DEBUG) logEveryLevel: level 8");
    expectLog(readFile(launcher_ / "roreravuru.log"), lines);
}

TEST_F(LoggingTest, UnwritableLauncherFolderSendsTheLogToTheTemporaryFolder) {
    // A folder in the log's place cannot be opened for writing, not even by root.
    fs::create_directory(launcher_ / "roreravuru.log");
    runProbe("normal");
    EXPECT_TRUE(fs::is_directory(launcher_ / "roreravuru.log"));
    EXPECT_TRUE(fs::is_empty(launcher_ / "roreravuru.log"));
    expectLog(readFile(temp_ / "roreravuru.log"), kNormalLines);
}

TEST_F(LoggingTest, ForcedModeWritesNothingAtAll) {
    const auto launcherBefore = listTree(launcher_);
    runProbe("forced");
    EXPECT_EQ(listTree(launcher_), launcherBefore);
    EXPECT_TRUE(listTree(temp_).empty());
}

}  // namespace
