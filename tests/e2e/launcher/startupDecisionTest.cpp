// The start-up's decisions taken in-process: the start state from the version files and the
// journal, the elevated restart's parameters, the client's command line, the maintenance answer
// and the free-space text.
#include <gtest/gtest.h>

#include "config/launcherSettings.h"
#include "config/textEncoding.h"
#include "config/textTable.h"
#include "e2e/launcher/launcherRun.h"
#include "engine/clientVersionInfo.h"
#include "launcher/headless/headlessUi.h"
#include "launcher/app/installFolder.h"
#include "engine/launchArguments.h"
#include "launcher/app/launchClient.h"
#include "engine/patchJournal.h"
#include "engine/progressState.h"
#include "launcher/app/runAsAdmin.h"
#include "launcher/app/startup.h"

namespace startuptest {
namespace {

// Fills the shared text table before the first test runs, because some tests compare shown
// messages with looked-up texts.
class TextsLoaded : public ::testing::Environment {
public:
    void SetUp() override { load(textTable()); }
};
// The initializer registers the environment before main starts, which is early enough for
// RUN_ALL_TESTS. googletest takes ownership of the object, so nothing here deletes it.
[[maybe_unused]] const auto* const textsEnvironment = ::testing::AddGlobalTestEnvironment(new TextsLoaded);

TEST(ElevatedParameters, AdminBlankedAndBypassAppended) {
    struct Case {
        const char* commandLine;
        const char* parameters;
    };
    // The expected strings have one blank in front of the command line and " /bypassadmin" after
    // it. For "/admin /LOG" the seven blanks are followed by the blank that was already before
    // /LOG, eight in all; an empty command line leaves just the two added blanks.
    const Case cases[] = {
        // " /admin" (with its blank) becomes seven blanks.
        {"/admin /LOG", "        /LOG /bypassadmin"},
        {"/LOG /admin", " /LOG        /bypassadmin"},
        {"/LOG", " /LOG /bypassadmin"},
        {"", "  /bypassadmin"},
        // Only the first one goes.
        {"/admin /admin", "        /admin /bypassadmin"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(launcher::elevatedParameters(c.commandLine), c.parameters) << c.commandLine;
    }
    EXPECT_EQ(launcher::switchesOf(" /admin /LOG"), "/admin /LOG");
}

TEST(ClientCommandLine, DisplayChoicesAndLauncherSwitches) {
    struct Case {
        const char* name;
        bool fullscreenChanged;
        int fullscreen;
        bool sizeChanged;
        int preset;
        const char* expected;
    };
    // A display choice reaches the client only when its changed flag is set: the fourth case has
    // fullscreen 1 but passes no /fullscreen. The size also needs fullscreen to be 1, so the
    // second case drops it although it was chosen. Preset 0 adds no graphics switch.
    const Case cases[] = {
        {"nothing chosen", false, 0, false, 0, "vodaza.exe /bylauncher /LOG /place RU"},
        {"windowed, size not passed", true, 0, true, 0,
         "vodaza.exe /bylauncher /fullscreen 0 /LOG /place RU"},
        {"full screen with size", true, 1, true, 0,
         "vodaza.exe /bylauncher /fullscreen 1 /fullscreenSize 1920,1080 /LOG /place RU"},
        {"size without a mode change", false, 1, true, 0,
         "vodaza.exe /bylauncher /fullscreenSize 1920,1080 /LOG /place RU"},
        {"minimal graphics", false, 0, false, 1, "vodaza.exe /bylauncher /min_graphics /LOG /place RU"},
        {"standard graphics", false, 0, false, 2, "vodaza.exe /bylauncher /def_graphics /LOG /place RU"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Settings and arguments are new for each case, so that only the repeated call below can
        // meet state left by an earlier call.
        LauncherSettings settings;
        settings.screenChanged = c.fullscreenChanged;
        settings.fullscreen = c.fullscreen;
        settings.fullscreenSizeChosen = c.sizeChanged;
        settings.fullscreenWidth = 1920;
        settings.fullscreenHeight = 1080;
        settings.graphicsPreset = c.preset;
        launcher::LaunchArguments arguments;
        arguments.parse("roreravuru.exe /LOG");
        EXPECT_EQ(launcher::clientCommandLine(settings, arguments), c.expected);
        // Pressing play again does not add the place twice.
        EXPECT_EQ(launcher::clientCommandLine(settings, arguments), c.expected);
    }
}

TEST(SeedingLimit, HalfThePlayersAtMostFifty) {
    // Half of 120 is 60, which the limit cuts to 50; half of 31 is rounded down to 15.
    EXPECT_EQ(launcher::seedingConnectionsLimit(120), 50);
    EXPECT_EQ(launcher::seedingConnectionsLimit(30), 15);
    EXPECT_EQ(launcher::seedingConnectionsLimit(31), 15);
}

TEST(FreeSpaceText, QuotaShowsTotalAndAvailable) {
    constexpr std::uint64_t gib = 1ull << 30;
    platform::DiskSpace quota;
    quota.totalFree = gib * 105 / 10;
    // Multiplying before dividing keeps the fraction in integer arithmetic. This value is cut to
    // just under 2.9 GiB, so the expected "2.9" relies on the text being rounded to one decimal.
    quota.availableToUser = gib * 29 / 10;
    EXPECT_EQ(utf16ToUtf8(launcher::freeSpaceText(quota, u"available")), "10.5, available: 2.9");
    platform::DiskSpace plain;
    // With both figures equal there is no quota to show, and the text is the total alone.
    plain.totalFree = plain.availableToUser = gib * 2;
    EXPECT_EQ(utf16ToUtf8(launcher::freeSpaceText(plain, u"available")), "2.0");
}

// The version decision over a folder with a version file and a journal.
class VersionDecisionTest : public ::testing::Test {
protected:
    // The progress object is shared by the whole process, so the state is reset here; otherwise a
    // result left by an earlier test could satisfy the next check. The version 0.9.0 differs from
    // the served 1.0.0, which lets a test see from the first five characters whether the file was
    // rewritten.
    void SetUp() override {
        launcher::ProgressState& progress = launcher::processProgress();
        progress.updateState = launcher::UpdateState::undecided;
        writeFile(folder.path() / "kvver.txt", "0.9.0\r\n00112233445566778899AABBCCDDEEFF");
    }
    // The name is relative to the test's folder and selects an active or a parked journal. A
    // failed assertion in here leaves only this helper, and the calling test goes on.
    void writeJournal(const std::string& name) {
        std::vector<std::uint8_t> packed;
        ASSERT_TRUE(launcher::packJournal(launcher::PatchJournal{}, packed));
        fs::create_directories(folder.path() / "patches");
        writeFile(folder.path() / name, std::string(packed.begin(), packed.end()));
    }
    // Runs one decision with a fixed answer to any question. The ui is replaced on each call, so
    // shown() covers this decision alone, while journal and the progress state keep the outcome
    // for the test to check.
    bool decide(launcher::Answer answer, const std::string& server) {
        ui = std::make_unique<launcher::HeadlessUi>(launcher::HeadlessAnswers{answer, 0}, nullptr);
        launcher::VersionDecision decision{
            folder.path(), {server + "/", ""}, launcher::processProgress(), *ui, journal, gameFiles};
        return launcher::decideUpdateState(decision);
    }
    launcher::UpdateState state() const { return launcher::processProgress().updateState.load(); }

    TempFolder folder;
    std::unique_ptr<launcher::HeadlessUi> ui;
    std::vector<std::uint8_t> journal;
    std::vector<std::u16string> gameFiles;
};

TEST_F(VersionDecisionTest, DeclinedJournalIsDeletedAndTheWholeGameDownloaded) {
    writeJournal("patches/install_patches_info");
    // An old .toc is planted so that its removal can be seen.
    writeFile(folder.path() / ".toc", "old");
    ASSERT_TRUE(decide(launcher::Answer::no, ServedRelease::instance().address()));
    EXPECT_EQ(state(), launcher::UpdateState::fullDownload);
    EXPECT_FALSE(fs::exists(folder.path() / "patches/install_patches_info"));
    EXPECT_FALSE(fs::exists(folder.path() / ".toc"));
    EXPECT_EQ(readFile(folder.path() / "kvver.txt").substr(0, 5), ServedRelease::instance().versionName());
    ASSERT_EQ(ui->shown().size(), 1u);
    EXPECT_EQ(ui->shown()[0].key, "error_install_patches");
}

TEST_F(VersionDecisionTest, DeclinedJournalWithTheServerDownReportsIt) {
    writeJournal("patches/install_patches_info");
    // The closed address makes the decision fail after the player has declined. The journal must
    // be gone all the same, so its deletion does not depend on reaching the server.
    EXPECT_FALSE(decide(launcher::Answer::no, closedAddress()));
    EXPECT_FALSE(fs::exists(folder.path() / "patches/install_patches_info"));
    const auto shown = ui->shown();
    ASSERT_EQ(shown.size(), 2u);
    const std::string connect = utf16ToUtf8(lookup(textTable(), "error_connect"));
    const std::string noinet = utf16ToUtf8(lookup(textTable(), "error_noinet"));
    // The second message may be either connection text; the test does not fix which one.
    EXPECT_TRUE(shown[1].text == connect || shown[1].text == noinet) << shown[1].text;
}

TEST_F(VersionDecisionTest, AcceptedJournalResumes) {
    writeJournal("patches/install_patches_info");
    // Nothing listens at this address, so success shows that resuming needs no answer from the
    // server. The journal stays on disk and its content is handed back in the journal member.
    ASSERT_TRUE(decide(launcher::Answer::yes, closedAddress()));
    EXPECT_EQ(state(), launcher::UpdateState::installPatches);
    EXPECT_FALSE(journal.empty());
    EXPECT_TRUE(fs::exists(folder.path() / "patches/install_patches_info"));
}

TEST_F(VersionDecisionTest, ParkedJournalResumesWithoutAsking) {
    writeJournal("patches/install_patches_info_paused");
    // The answer is no on purpose: had the question been asked, the journal would have been
    // declined. Resuming with nothing shown proves that it was not, and the parked file ends up
    // under the active name.
    ASSERT_TRUE(decide(launcher::Answer::no, closedAddress()));
    EXPECT_EQ(state(), launcher::UpdateState::installPatches);
    EXPECT_TRUE(ui->shown().empty());
    EXPECT_TRUE(fs::exists(folder.path() / "patches/install_patches_info"));
    EXPECT_FALSE(fs::exists(folder.path() / "patches/install_patches_info_paused"));
}

TEST_F(VersionDecisionTest, UnknownVersionFallsBackToTheNewest) {
    // The server has no update information for 0.9.0: the newest version is downloaded whole.
    ASSERT_TRUE(decide(launcher::Answer::yes, ServedRelease::instance().address()));
    EXPECT_EQ(state(), launcher::UpdateState::fullDownload);
    // Only the decision has run, with no download after it, yet kvver.txt must already have
    // changed from 0.9.0 to 1.0.0.
    EXPECT_EQ(readFile(folder.path() / "kvver.txt").substr(0, 5), ServedRelease::instance().versionName());
}

}  // namespace
}  // namespace startuptest
