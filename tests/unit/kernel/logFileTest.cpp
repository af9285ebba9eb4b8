/*
 * Runs the log file sink against real files: opening, restarting, moving, failing to open and
 * composing names. Records reach the sink through the global LOG macro, not through a call on the
 * object, so the tests set the threshold where the content matters. A base name has to be set
 * before reopen creates a file, and each file starts with a header line.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "kernel/fatalError.h"
#include "kernel/logFile.h"
#include "support/fileContent.h"
#include "support/tempFolder.h"
#include "support/logCapture.h"
#include "support/privateMount.h"

namespace fs = std::filesystem;

namespace {

using testsupport::ThresholdGuard;

using testsupport::readFile;

class LogFileTest : public ::testing::Test {
protected:
    // Must stay above dir_, which refers to the path inside it.
    testsupport::TempFolder folder_{"velmora-logfile"};
    const fs::path& dir_ = folder_.path();
};

TEST_F(LogFileTest, UnnamedSinkStaysClosedAndDropsRecords) {
    LogFile log;
    // Without a base name this neither opens a file nor throws, and a later record does not open
    // one either.
    log.reopen();
    EXPECT_FALSE(log.isOpen());
    LOG(LL_ERROR, "dropped");
    EXPECT_FALSE(log.isOpen());
}

TEST_F(LogFileTest, ReopenEmptiesTheFileAndCountsParts) {
    const fs::path path = dir_ / "roreravuru.log";
    { std::ofstream(path) << "an earlier run\n"; }
    ThresholdGuard threshold(6);
    LogFile log;
    log.setBaseName(path.string());
    log.reopen();
    LOG(LL_EMERGENCE, "first %s", "line");
    LOG(LL_INFO, "above the threshold");
    // Matched against the whole file, so this also proves that the earlier content is gone and
    // that the LL_INFO record was filtered out.
    const std::regex line(
        "REVISION: 19600  Part: 0\r\n"
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}       \\(LL_EMERGENCE\\) \\[[0-9A-F]{4,}\\] "
        "LogFileTest_ReopenEmptiesTheFileAndCountsParts_Test::TestBody: first line\r\n");
    EXPECT_TRUE(std::regex_match(readFile(path), line)) << readFile(path);

    const fs::path errorLog = dir_ / "Error.log";
    log.setBaseName(errorLog.string());
    log.reopen();
    LOG(LL_ERROR, "x");
    // The header is 26 characters long with its CR LF. The part number went from 0 to 1 with the
    // second reopen of the same object, although the file name is new.
    EXPECT_EQ(readFile(errorLog).substr(0, 26), "REVISION: 19600  Part: 1\r\n");
    EXPECT_EQ(log.currentName(), errorLog.string());
}

// A move to another file system is a copy: the log must go on in the copy, not in the deleted
// source. A move that fails leaves it writing where it was.
TEST_F(LogFileTest, MovedLogGoesOnAtItsNewPlaceAcrossFileSystems) {
    std::string why;
    // Mounting needs rights that not every machine gives; without them the test is skipped, not
    // failed.
    if (!testsupport::enterPrivateMounts(why))
        GTEST_SKIP() << why;
    testsupport::TempFolder other{"velmora-logfile-other"};
    // Declared after its folder, so it is unmounted before the folder is removed.
    testsupport::TmpfsMount mount(other.path(), 1 << 20, false);
    ASSERT_TRUE(mount.mounted()) << mount.error();
    ThresholdGuard threshold(6);
    const fs::path before = dir_ / "roreravuru.log";
    const fs::path after = other.path() / "roreravuru.log";
    LogFile log;
    log.setBaseName(before.string());
    log.reopen();
    LOG(LL_EMERGENCE, "before the move");
    ASSERT_TRUE(log.moveTo(after.string()));
    LOG(LL_EMERGENCE, "after the move");
    EXPECT_FALSE(fs::exists(before));
    EXPECT_EQ(log.currentName(), after.string());

    // The target folder does not exist, so the move fails and the next record must still land in
    // the copy.
    EXPECT_FALSE(log.moveTo((dir_ / "missing" / "roreravuru.log").string()));
    LOG(LL_EMERGENCE, "after a failed move");
    const std::string text = readFile(after);
    // Still part 0: the move carried the header along and did not start a new part.
    EXPECT_EQ(text.substr(0, 26), "REVISION: 19600  Part: 0\r\n");
    const std::size_t first = text.find("before the move");
    const std::size_t second = text.find("after the move");
    EXPECT_LT(first, second);
    EXPECT_LT(second, text.find("after a failed move"));
    // Needed as well, because npos is the largest value and the comparison above would pass if the
    // text were missing.
    EXPECT_NE(text.find("after a failed move"), std::string::npos) << text;
}

TEST_F(LogFileTest, FailedCreationRaisesFatalErrorWithTheSystemCode) {
    LogFile log;
    log.setBaseName((dir_ / "missing" / "roreravuru.log").string());
    try {
        log.reopen();
        FAIL() << "no exception";
    } catch (const My_Exception& e) {
        EXPECT_EQ(e.errorCode, static_cast<uint32_t>(ENOENT));
    }
    EXPECT_FALSE(log.isOpen());
    // The same failure is reported as false here, where reopen throws.
    EXPECT_FALSE(log.tryReopen());
    // The sink's lock was released: a record is dropped, not blocked.
    LOG(LL_ERROR, "closed");
}

TEST_F(LogFileTest, TimeStampedNameStartsWithFourteenDigits) {
    LogFile log;
    const std::string name = log.composeName("server.log");
    EXPECT_TRUE(std::regex_match(name, std::regex("\\d{14}server\\.log"))) << name;
    // A name of 14 + 200 characters is cut to the maximum.
    EXPECT_EQ(log.composeName(std::string(200, 'n')).size(), LogFileBase::kMaxComposedName);
}

}  // namespace
