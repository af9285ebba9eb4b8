// The launcher's self-update against nginx: the checksum markers, the launcher download handed
// to the updater, a corrupt download, and companion files refreshed through "localupdates/".
#include "engine/selfUpdate.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "config/textTable.h"
#include "engineTestSupport.h"
#include "selfUpdateServer.h"
#include "engine/failAndClose.h"
#include "launcher/headless/headlessUi.h"
#include "engine/launchArguments.h"
#include "engine/progressState.h"
#include "platform/faultInjection.h"
#include "support/scriptedServer.h"

namespace {

namespace fs = std::filesystem;
using enginetest::md5HexOf;
using enginetest::readFile;
using enginetest::TempFolder;
using enginetest::writeFile;

using enginetest::kUpdaterScript;
const std::string& kLauncher = enginetest::kNewLauncher;

// Has two companions, while the base publishes only vezadaru.dll. A test that needs kvadv.dll to
// be available must publish it itself.
class SelfUpdateTest : public enginetest::SelfUpdateServerTest {
protected:
    SelfUpdateTest() : SelfUpdateServerTest({"vezadaru.dll", "kvadv.dll"}) {}
    void SetUp() override {
        SelfUpdateServerTest::SetUp();
        // Stops here if the base could not start its server, since its ASSERT does not end this
        // function.
        if (HasFatalFailure())
            return;
        textTable().set("error_launcher_corrupt", u"launcher corrupt");
    }
};

// The checksum text is 32 hex digits and perhaps a marker, which counts only as the very last
// character: '@' forbids playing, '#' asks for seeding. In "digits@\n" the last character is the
// line break, so playing stays allowed.
TEST_F(SelfUpdateTest, ChecksumMarkers) {
    const std::string digits = md5HexOf(kLauncher);
    struct Case {
        const char* label;
        std::string text;
        std::int32_t result;
        bool playAllowed;
        bool seeding;
    };
    const std::vector<Case> cases = {
        {"plain digits", digits, launcher::launcherDigestReceived, true, false},
        {"servers closed", digits + "@", launcher::launcherDigestReceived, false, false},
        {"closed after a line break", digits + "\r\n@", launcher::launcherDigestReceived, false, false},
        {"seeding", digits + "\n#", launcher::launcherDigestReceived, true, true},
        {"marker not last", digits + "@\n", launcher::launcherDigestReceived, true, false},
        {"too short", digits.substr(0, 31), 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Replaces only the checksum file; the launcher itself is not downloaded in this test.
        writeFile(server_.path() / "roreravuru.exe.md5", c.text);
        // The flags and the digest outlast a query, so each case starts from known values;
        // otherwise "servers closed" would carry over into the cases after it.
        progress_.playAllowed = true;
        progress_.seedingRequested = false;
        launcher::expectedLauncherDigest() = Md5Digest{};
        EXPECT_EQ(launcher::checkLauncherDigest({nginx_.baseAddress(), {}}, progress_), c.result);
        EXPECT_EQ(progress_.playAllowed.load(), c.playAllowed);
        EXPECT_EQ(progress_.seedingRequested.load(), c.seeding);
        // Comparing the stored digest with the bare digits shows that line breaks and markers did
        // not get into it.
        if (c.result != 0) {
            EXPECT_EQ(launcher::expectedLauncherDigest().toHex(), digits);
        }
    }
    // A missing marker leaves a flag cleared earlier as it is.
    progress_.playAllowed = false;
    writeFile(server_.path() / "roreravuru.exe.md5", digits);
    EXPECT_EQ(launcher::checkLauncherDigest({nginx_.baseAddress(), {}}, progress_),
              launcher::launcherDigestReceived);
    EXPECT_FALSE(progress_.playAllowed.load());
}

// An error page is no checksum, however much it looks like one: it must not start a self-update
// or close the servers for everybody.
TEST_F(SelfUpdateTest, ErrorPageIsAFailedQuery) {
    // The body has 32 valid digits and ends in '@', so by its text alone it would be accepted and
    // would forbid playing. Only the HTTP status tells it apart.
    const std::string page = md5HexOf("another launcher") + "@";
    for (const char* status : {"404 Not Found", "503 Service Unavailable"}) {
        SCOPED_TRACE(status);
        // Scripted, so that an error status can carry exactly this body.
        testsupport::ScriptedServer server([&](testsupport::ScriptedConnection& c, int) {
            if (c.readRequest().empty())
                return;
            // Content-Length matches the body, so the answer is complete and cannot fail for being
            // cut short.
            c.send("HTTP/1.1 " + std::string(status) + "\r\nContent-Length: " + std::to_string(page.size()) +
                   "\r\nConnection: close\r\n\r\n" + page);
            c.close();
        });
        ASSERT_TRUE(server.listening());
        progress_.playAllowed = true;
        launcher::expectedLauncherDigest() = Md5Digest{};
        // Besides the result, the flag and the stored digest must be untouched, because later
        // steps read them without asking whether the query worked.
        EXPECT_EQ(launcher::checkLauncherDigest({server.baseAddress(), {}}, progress_), 0);
        EXPECT_TRUE(progress_.playAllowed.load());
        EXPECT_EQ(launcher::expectedLauncherDigest(), Md5Digest{});
    }
}

TEST_F(SelfUpdateTest, NewLauncherIsHandedToTheUpdater) {
    // Stores the digest the download is checked against; without it the launcher would count as
    // corrupt.
    ASSERT_EQ(launcher::checkLauncherDigest({nginx_.baseAddress(), {}}, progress_),
              launcher::launcherDigestReceived);
    EXPECT_EQ(launcher::downloadNewLauncher(context()), launcher::workerResultUpdaterStarted);
    EXPECT_EQ(readFile("localupdates/roreravuru.exe"), kLauncher);
    EXPECT_EQ(readFile("zozuzured.exe"), kUpdaterScript);  // the updater was fetched first
    // The script writes this file some time after its start, hence the wait. The id is that of the
    // test process, which plays the launcher.
    EXPECT_EQ(waitForFile("updater-started.txt"), "/LOG /kvpid " + std::to_string(::getpid()) + "\n");
    EXPECT_TRUE(ui_.closeRequested());
    // Counts the launcher's bytes alone, although the updater was downloaded before it.
    EXPECT_EQ(progress_.done.load(), static_cast<int64_t>(kLauncher.size()));
}

TEST_F(SelfUpdateTest, CorruptLauncherWritesNothing) {
    // No digest was queried, so the download, itself intact, cannot match. This gives a corrupt
    // launcher without touching the server.
    launcher::expectedLauncherDigest() = Md5Digest{};
    EXPECT_EQ(launcher::downloadNewLauncher(context()), launcher::workerResultEnded);
    // Not even the folder exists, so the digest must have been checked before anything was stored.
    EXPECT_FALSE(fs::exists("localupdates"));
    EXPECT_TRUE(ui_.closeRequested());
    // Must stop the test when nothing was shown, because back() on an empty list is undefined.
    ASSERT_FALSE(ui_.shown().empty());
    EXPECT_EQ(ui_.shown().back().text, "launcher corrupt");
}

TEST_F(SelfUpdateTest, ShutdownDuringTheDownloadEndsSilently) {
    ASSERT_EQ(launcher::checkLauncherDigest({nginx_.baseAddress(), {}}, progress_),
              launcher::launcherDigestReceived);
    writeFile("zozuzured.exe", kUpdaterScript);  // already current
    // Set before the call, so the request is already pending when the download begins.
    progress_.shutdownRequested = true;
    // The same result as for a corrupt download; the missing message and close request are what
    // tell the two apart.
    EXPECT_EQ(launcher::downloadNewLauncher(context()), launcher::workerResultEnded);
    EXPECT_TRUE(ui_.shown().empty());
    EXPECT_FALSE(ui_.closeRequested());
}

TEST_F(SelfUpdateTest, ChangedCompanionIsFetchedForTheUpdater) {
    // The updater matches the published one, so the result depends on the companions alone.
    writeFile("zozuzured.exe", kUpdaterScript);
    writeFile("vezadaru.dll", "library v1");
    // Published and installed with equal content, so it must not be fetched, while vezadaru.dll
    // differs from the server's copy.
    publish("kvadv.dll", "adv");
    writeFile("kvadv.dll", "adv");
    EXPECT_TRUE(launcher::refreshUpdaterAndCompanions(context()));
    EXPECT_EQ(readFile("localupdates/vezadaru.dll"), "library v2");
    EXPECT_FALSE(fs::exists("localupdates/kvadv.dll"));
    EXPECT_EQ(readFile("vezadaru.dll"), "library v1");  // the updater moves it in

    // Puts the folder in the state the updater leaves behind: new library in place,
    // "localupdates/" gone. The next call then finds nothing to do and answers false, without
    // closing the launcher.
    writeFile("vezadaru.dll", "library v2");
    fs::remove_all("localupdates");
    EXPECT_FALSE(launcher::refreshUpdaterAndCompanions(context()));
    EXPECT_FALSE(ui_.closeRequested());
}

TEST_F(SelfUpdateTest, MissingCompanionOnTheServerClosesWithConnectError) {
    writeFile("zozuzured.exe", kUpdaterScript);
    writeFile("vezadaru.dll", "library v2");
    // kvadv.dll is neither local nor published: it needs an update that cannot be fetched.
    EXPECT_FALSE(launcher::refreshUpdaterAndCompanions(context()));
    // The close request separates this failure from the false that means everything is current.
    EXPECT_TRUE(ui_.closeRequested());
    EXPECT_EQ(ui_.shown().back().text, "no connection");
}

TEST(FinishSelfUpdate, RenamesTheTemporaryLauncher) {
    TempFolder folder;
    writeFile(folder.path() / "roreravuru.exe", "old");
    writeFile(folder.path() / "roreravuru.new.exe", "new");
    launcher::HeadlessUi ui(launcher::HeadlessAnswers{}, nullptr);
    // Passed by reference and changed: after the rename it holds the launcher's final path.
    fs::path own = folder.path() / "roreravuru.new.exe";
    EXPECT_TRUE(launcher::finishSelfUpdate(own, ui));
    EXPECT_EQ(own, folder.path() / "roreravuru.exe");
    EXPECT_EQ(readFile(own), "new");
    EXPECT_FALSE(fs::exists(folder.path() / "roreravuru.new.exe"));

    // The path already has its final name, so the call succeeds and leaves it as it is.
    fs::path other = folder.path() / "roreravuru.exe";
    EXPECT_TRUE(launcher::finishSelfUpdate(other, ui));  // the usual name: nothing to do
    EXPECT_EQ(other, folder.path() / "roreravuru.exe");
}

TEST(FinishSelfUpdate, LockedLauncherIsMovedAsideAfterThirtyTries) {
    TempFolder folder;
    writeFile(folder.path() / "roreravuru.exe", "old");
    // The suffix follows ".exe" here, while the test above uses "roreravuru.new.exe"; both forms
    // are recognized as temporary names.
    writeFile(folder.path() / "roreravuru.exe.new", "new");
    const fs::path launcherPath = folder.path() / "roreravuru.exe";
    int refused = 0;
    platform::ScopedFaultHook hook([&](platform::FaultPoint point, const fs::path& path, std::size_t) {
        // Refuses the first 30 renames reported for the launcher's path and lets later ones
        // through. That equals the number of tries passed below, so every ordinary try fails and
        // only the way round by moving the old file aside is left.
        if (point == platform::FaultPoint::Rename && path == launcherPath && refused < 30) {
            ++refused;
            return platform::FaultDecision{EBUSY};
        }
        return platform::FaultDecision{};
    });
    launcher::HeadlessUi ui(launcher::HeadlessAnswers{}, nullptr);
    fs::path own = folder.path() / "roreravuru.exe.new";
    // The short wait of 1 ms keeps thirty refused tries from slowing the test down.
    EXPECT_TRUE(launcher::finishSelfUpdate(own, ui, {30, std::chrono::milliseconds(1)}));
    EXPECT_EQ(refused, 30);
    EXPECT_EQ(readFile(launcherPath), "new");
    // The old launcher is kept under another name, not deleted, and the new one takes its place.
    EXPECT_EQ(readFile(folder.path() / "roreravuru.exe.tmp"), "old");
    // The user is not asked, because moving the old file aside worked.
    EXPECT_TRUE(ui.shown().empty());
}

TEST(FinishSelfUpdate, CancelKeepsTheOldLauncher) {
    TempFolder folder;
    writeFile(folder.path() / "roreravuru.exe", "old");
    writeFile(folder.path() / "roreravuru.new.exe", "new");
    const fs::path launcherPath = folder.path() / "roreravuru.exe";
    const fs::path asidePath = folder.path() / "roreravuru.exe.tmp";
    platform::ScopedFaultHook hook([&](platform::FaultPoint point, const fs::path& path, std::size_t) {
        // Blocks moving the old launcher aside as well, and without a limit, so neither way can
        // succeed and the user has to be asked.
        if (point == platform::FaultPoint::Rename && (path == launcherPath || path == asidePath)) {
            return platform::FaultDecision{EBUSY};
        }
        return platform::FaultDecision{};
    });
    // Agrees to one retry and then cancels. An answer that always agreed would never end, as the
    // hook never gives way.
    launcher::HeadlessUi ui(launcher::HeadlessAnswers{launcher::Answer::yes, 1}, nullptr);
    fs::path own = folder.path() / "roreravuru.new.exe";
    // Three tries per round, then the question; the answer yes starts another round and cancel
    // makes the call return false.
    EXPECT_FALSE(launcher::finishSelfUpdate(own, ui, {3, std::chrono::milliseconds(1)}));
    const auto shown = ui.shown();
    // Has to stop the test on a wrong count, because both elements are read below.
    ASSERT_EQ(shown.size(), 2u);  // asked, retried once, asked again and cancelled
    EXPECT_EQ(shown[0].key, "error_rename_launcher_try");
    EXPECT_EQ(shown[1].answer, launcher::Answer::cancel);
    // Both files are as they were before the call, so a cancelled update loses neither launcher.
    EXPECT_EQ(readFile(launcherPath), "old");
    EXPECT_EQ(readFile(folder.path() / "roreravuru.new.exe"), "new");
}

}  // namespace
