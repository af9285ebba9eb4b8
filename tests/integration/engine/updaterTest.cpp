// The updater swapping files and rolling back when a move fails (file faults injected
// in-process), and the real zozuzured.exe waiting for a process and restarting the launcher.
#include "updater/updaterRun.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "engineTestSupport.h"
#include "platform/faultInjection.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
using enginetest::readFile;
using enginetest::TempFolder;
using enginetest::writeFile;

// A launcher stand-in that records which one was started and with what.
std::string launcherScript(const std::string& which) {
    // The shell expands $* to the arguments joined by single spaces, so a start with /LOG and
    // /zozuzured leaves "old /LOG /zozuzured" and a newline. started.txt is a relative name and
    // lands in the folder the script was started in.
    return "#!/bin/sh\necho \"" + which + " $*\" > started.txt\n";
}

// Gives each test its own folder with version 1 installed and version 2 waiting in localupdates.
// The file extra/readme.txt has no installed counterpart, so it covers a file being added, where
// the other two cover a file being replaced.
class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path root = folder_.path();
        writeFile(root / "roreravuru.exe", launcherScript("old"));
        // The bit is added here for the old launcher alone. The launcher waiting in localupdates
        // is not given it, so the first test can check that the installed one ends up executable.
        fs::permissions(root / "roreravuru.exe", fs::perms::owner_exec, fs::perm_options::add);
        writeFile(root / "vezadaru.dll", "library v1");
        writeFile(root / "localupdates/roreravuru.exe", launcherScript("new"));
        writeFile(root / "localupdates/vezadaru.dll", "library v2");
        writeFile(root / "localupdates/extra/readme.txt", "added");
    }

    // Polls for at most 200 x 25 ms = 5 seconds. The newline is the end of what the script's echo
    // writes, so a half-written file is not taken for the result. On a timeout it returns what is
    // there, and the caller's comparison fails showing it.
    std::string waitForStart() {
        const fs::path path = folder_.path() / "started.txt";
        for (int i = 0; i < 200 && readFile(path).find('\n') == std::string::npos; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return readFile(path);
    }

    TempFolder folder_;
};

TEST_F(UpdaterTest, MovesEverythingInAndKeepsTheOldLauncher) {
    const fs::path root = folder_.path();
    const updater::InstallResult result = updater::installLocalUpdates(root);
    ASSERT_EQ(result.outcome, updater::InstallOutcome::installed);
    EXPECT_EQ(readFile(root / "roreravuru.exe"), launcherScript("new"));
    EXPECT_EQ(readFile(root / "roreravuru.old.exe"), launcherScript("old"));
    EXPECT_EQ(readFile(root / "vezadaru.dll"), "library v2");
    EXPECT_EQ(readFile(root / "extra/readme.txt"), "added");
    EXPECT_FALSE(fs::exists(root / "localupdates"));
    EXPECT_FALSE(fs::exists(root / "localupdates.old"));
    // Replacing the launcher must leave it startable: the content comparison above would pass even
    // without the execute permission.
    EXPECT_NE(fs::status(root / "roreravuru.exe").permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(UpdaterTest, FailedMovePutsEverythingBack) {
    const fs::path root = folder_.path();
    // Each move that can fail: the old launcher aside, a new file in, a replaced file aside.
    const std::vector<fs::path> failingTargets = {root / "roreravuru.old.exe", root / "vezadaru.dll",
                                                  root / "localupdates.old/vezadaru.dll",
                                                  root / "extra/readme.txt"};
    // The passes share one folder, so each starts from what the previous rollback left. A file not
    // put back would fail its own pass and also spoil the next one.
    for (const fs::path& failing : failingTargets) {
        SCOPED_TRACE(failing.string());
        // One refusal: putting back moves onto the same names and must succeed.
        bool refused = false;
        // The hook lives for one pass of the loop. It refuses the first rename reported with the
        // failing path and lets others through with an empty decision.
        platform::ScopedFaultHook hook([&](platform::FaultPoint point, const fs::path& path, std::size_t) {
            if (point != platform::FaultPoint::Rename || path != failing || refused)
                return platform::FaultDecision{};
            refused = true;
            return platform::FaultDecision{EACCES};
        });
        const updater::InstallResult result = updater::installLocalUpdates(root);
        EXPECT_EQ(result.outcome, updater::InstallOutcome::rolledBack);
        // The result carries the code of the move that failed, not of anything done while putting
        // the files back.
        EXPECT_EQ(result.error, EACCES);
        EXPECT_EQ(readFile(root / "roreravuru.exe"), launcherScript("old"));
        EXPECT_EQ(readFile(root / "vezadaru.dll"), "library v1");
        EXPECT_FALSE(fs::exists(root / "roreravuru.old.exe"));
        EXPECT_FALSE(fs::exists(root / "extra/readme.txt"));
        EXPECT_FALSE(fs::exists(root / "localupdates.old"));
        // The new files wait in localupdates for the next try.
        EXPECT_EQ(readFile(root / "localupdates/roreravuru.exe"), launcherScript("new"));
        EXPECT_EQ(readFile(root / "localupdates/vezadaru.dll"), "library v2");
        EXPECT_EQ(readFile(root / "localupdates/extra/readme.txt"), "added");
    }
}

TEST_F(UpdaterTest, RollbackStartsTheOldLauncher) {
    const fs::path root = folder_.path();
    bool refused = false;
    platform::ScopedFaultHook hook([&](platform::FaultPoint point, const fs::path& path, std::size_t) {
        // Refusing the library leaves a launcher to be restored or kept, and the start below shows
        // that it is the old one. As above, just the first rename is refused, so the rollback can
        // use the same name.
        if (point != platform::FaultPoint::Rename || path != root / "vezadaru.dll" || refused)
            return platform::FaultDecision{};
        refused = true;
        return platform::FaultDecision{EBUSY};
    });
    updater::UpdaterOptions options;
    options.installFolder = root;
    options.command.launcherArguments = {"/LOG"};
    std::vector<std::string> reported;
    // Keeps the message key and drops the text, so the test does not depend on its wording.
    options.report = [&](const std::string& key, const std::u16string&) {
        reported.push_back(key);
    };
    // The exit code is 2 after a rollback, though the launcher is started again. The launcher gets
    // the arguments passed in, followed by /zozuzured.
    EXPECT_EQ(updater::runUpdater(options), 2);
    EXPECT_EQ(waitForStart(), "old /LOG /zozuzured\n");
    EXPECT_EQ(reported, std::vector<std::string>{"move_file_fail"});
}

TEST_F(UpdaterTest, ProgramWaitsForTheLauncherAndRestartsIt) {
    const fs::path root = folder_.path();
    // The sleeping process plays the launcher that is still running; its id reaches the program
    // through /kvpid.
    auto oldLauncher = platform::Process::start("/bin/sleep", "0.5");
    ASSERT_TRUE(oldLauncher.ok());
    const auto started = std::chrono::steady_clock::now();
    platform::StartOptions options;
    // The command line names no installation folder, so the working folder is what leads the
    // program to the files.
    options.workingFolder = root;
    auto updaterProcess =
        platform::Process::start(fs::path(VELMORA_BINARY_DIR) / "bin/zozuzured.exe",
                                 "/LOG /kvpid " + std::to_string(oldLauncher->id()), options);
    ASSERT_TRUE(updaterProcess.ok());
    ASSERT_EQ(updaterProcess->wait(std::chrono::seconds(20)), platform::WaitResult::Exited);
    auto code = updaterProcess->exitCode();
    ASSERT_TRUE(code.ok());
    // The clock started just after the 0.5 second sleep did, so the full wait measures slightly
    // under 500 ms; the bound of 400 ms leaves room for that. A program that did not wait would
    // finish well below it.
    EXPECT_EQ(*code, 0u);
    // Nothing moved while the launcher still ran.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(400));
    EXPECT_FALSE(oldLauncher->isRunning());
    // /LOG is handed on to the new launcher, while /kvpid and its number are dropped.
    EXPECT_EQ(waitForStart(), "new /LOG /zozuzured\n");
    EXPECT_EQ(readFile(root / "roreravuru.old.exe"), launcherScript("old"));
}

}  // namespace
