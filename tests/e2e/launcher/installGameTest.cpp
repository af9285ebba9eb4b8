// The first installation with a window, in-process against the served release, with a chooser
// standing in for the folder dialog: where the game goes for the folder chosen, what moves there,
// the desktop entries, a reused installation, too little space and an unwritable folder (small
// tmpfs file systems in a private mount namespace) and a cancelled dialog.
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "config/configTable.h"
#include "config/textEncoding.h"
#include "config/textTable.h"
#include "e2e/launcher/launcherRun.h"
#include "engine/messageBox.h"
#include "engine/progressState.h"
#include "launcher/app/installGame.h"
#include "launcher/app/startup.h"
#include "launcher/headless/headlessUi.h"
#include "support/privateMount.h"
#include "support/scopedEnv.h"

namespace startuptest {
namespace {

using launcher::UpdateState;
using testsupport::ScopedEnv;

// The files a player's download holds beside the launcher.
const char* const downloadFiles[] = {"vezadaru.dll", "kvadv.dll", "zozuzured.exe", "roreravuru.log"};

// Each test calls decide(), which runs the real version decision with a scripted folder chooser,
// and then checks what the chooser saw, the state, the texts shown and the files on disk. The
// fixture lays out a throwaway home and download folder, and since the update state is
// process-wide, decide() resets it first. Titles and start folders pile up over several calls
// within one test, while the list of shown texts starts anew with each call.
class InstallGameTest : public ::testing::Test {
protected:
    // The companion files contain their own names and the two launchers have different texts, so a
    // later read shows which file arrived where. Desktop is created here but the applications
    // folder of the menu entry is not, so the installation has to make that one itself.
    InstallGameTest() {
        load(configTable());
        load(textTable());
        fs::create_directories(home.path() / "Desktop");
        writeFile(download.path() / "roreravuru (1).exe", "the launcher");
        writeFile(download.path() / "roreravuru.old.exe", "an old launcher");
        for (const char* name : downloadFiles)
            writeFile(download.path() / name, name);
    }
    // A successful decision leaves the process inside the installation folder. The destructor body
    // runs before the members are destroyed, so the process has left the temporary folders by the
    // time they go.
    ~InstallGameTest() override { fs::current_path(previousFolder); }

    fs::path games() const { return home.path() / "Games"; }
    fs::path desktopEntry() const { return home.path() / "Desktop" / "Velmora.desktop"; }
    fs::path menuEntry() const { return home.path() / ".local/share/applications/Velmora.desktop"; }

    // The version decision of a launcher without an installation; the chooser answers in turn.
    bool decide(std::deque<fs::path> answers) {
        launcher::processProgress().updateState = UpdateState::undecided;
        // A new UI for each decision keeps messages of an earlier call out of shownTexts(). It
        // also means shownTexts() may be called only after decide(), as the pointer is null until
        // then.
        ui = std::make_unique<launcher::HeadlessUi>(launcher::HeadlessAnswers{}, nullptr);
        launcher::VersionDecision decision{download.path(),
                                           {ServedRelease::instance().address() + "/", ""},
                                           launcher::processProgress(),
                                           *ui,
                                           journal,
                                           gameFiles};
        decision.executable = download.path() / "roreravuru (1).exe";
        // The stand-in companion files are not the served ones.
        decision.compareCompanions = false;
        // The lambda owns a copy of the answers and removes one per dialog, hence mutable. When
        // they run out it returns an empty path, which stands for a cancelled dialog: decide({})
        // cancels at once, and decide({a, b}) would cancel at a third dialog.
        decision.chooseFolder = [this, answers](std::u16string_view title, const fs::path& start) mutable {
            titles.push_back(utf16ToUtf8(title));
            starts.push_back(start);
            // This has to be read before duringDialog runs, because that hook may create the
            // default folder itself, for example when it makes "Games/Play".
            gamesDuringDialog = fs::is_directory(games());
            if (duringDialog)
                duringDialog();
            if (answers.empty())
                return fs::path();
            const fs::path answer = answers.front();
            answers.pop_front();
            return answer;
        };
        const bool decided = launcher::decideUpdateState(decision);
        // The decision is local, so its folder is copied out here, whether it succeeded or not.
        root = decision.root;
        return decided;
    }
    UpdateState state() const { return launcher::processProgress().updateState.load(); }
    std::vector<std::string> shownTexts() const {
        std::vector<std::string> texts;
        for (const auto& shown : ui->shown())
            texts.push_back(shown.text);
        return texts;
    }
    // Expected texts come from the same loaded table as the shown ones, so the tests don't depend
    // on the wording.
    static std::string textOf(std::string_view key) {
        return utf16ToUtf8(launcher::messageText(textTable(), key));
    }

    // Everything of the download is in `folder` and nothing is left behind.
    void expectMovedInto(const fs::path& folder) const {
        // The launcher was downloaded as "roreravuru (1).exe" and must arrive under its plain
        // name. Its content tells it apart from the old launcher, which must be gone from the
        // download folder as well.
        EXPECT_EQ(readFile(folder / "roreravuru.exe"), "the launcher");
        for (const char* name : downloadFiles) {
            EXPECT_EQ(readFile(folder / name), name) << name;
            EXPECT_FALSE(fs::exists(download.path() / name)) << name;
        }
        EXPECT_FALSE(fs::exists(download.path() / "roreravuru (1).exe"));
        EXPECT_FALSE(fs::exists(download.path() / "roreravuru.old.exe"));
        EXPECT_EQ(fs::current_path(), folder);
    }

    // Members are initialised in this order: the working folder is saved before a decision can
    // change it, and home must exist before the variables below take its path.
    fs::path previousFolder = fs::current_path();
    TempFolder home{"velmora-home"};
    TempFolder download{"velmora-download"};
    ScopedEnv homeVariable{"HOME", home.path().string()};
    // The XDG variables take precedence over HOME, so a value from the user's own session would
    // send the menu entry outside the temporary home, where menuEntry() doesn't look.
    ScopedEnv configHome{"XDG_CONFIG_HOME", (home.path() / ".config").string()};
    ScopedEnv dataHome{"XDG_DATA_HOME", (home.path() / ".local/share").string()};
    std::unique_ptr<launcher::HeadlessUi> ui;
    std::vector<std::uint8_t> journal;
    std::vector<std::u16string> gameFiles;
    std::vector<std::string> titles;
    std::vector<fs::path> starts;
    bool gamesDuringDialog = false;
    std::function<void()> duringDialog;
    fs::path root;
};

TEST_F(InstallGameTest, TheGameGoesIntoTheChosenFolderOrASubFolderOfIt) {
    struct Case {
        const char* name;
        std::function<fs::path(const fs::path& other)> choose;  // prepares and answers the folder
        // Empty when the game goes straight into the answered folder.
        const char* below;                                      // the installation, below the answer
        // Whether the default folder still exists afterwards. It is there during the dialog in all
        // cases, but goes again when the game is installed elsewhere.
        bool gamesStays;
    };
    // An empty or new folder is used directly. The default folder gets a "Velmora" sub-folder even
    // when empty, and so does a folder that already holds foreign files, such as notes.txt.
    const Case cases[] = {
        {"an empty folder", [](const fs::path& other) { return other; }, "", false},
        {"the empty default folder", [this](const fs::path&) { return games(); }, "Velmora", true},
        {"a folder with other files",
         [](const fs::path& other) {
             writeFile(other / "notes.txt", "mine");
             return other;
         },
         "Velmora", false},
        {"a new folder inside the default one", [this](const fs::path&) { return games() / "Play"; }, "",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder other{"velmora-choice"};
        const fs::path chosen = c.choose(other.path());
        // The player makes the folder in the dialog.
        duringDialog = [chosen] {
            // Does nothing for a folder that already exists; in the last case it creates
            // "Games/Play" while the dialog is open.
            fs::create_directories(chosen);
        };
        ASSERT_TRUE(decide({chosen})) << ::testing::PrintToString(shownTexts());
        // Appending an empty string to a path adds a trailing slash, and "/a/b/" doesn't compare
        // equal to "/a/b", so the empty case uses the answer unchanged.
        const fs::path folder = *c.below == '\0' ? chosen : chosen / c.below;
        EXPECT_EQ(root.lexically_normal(), folder);
        EXPECT_EQ(state(), UpdateState::fullDownload);
        EXPECT_TRUE(shownTexts().empty());
        EXPECT_EQ(titles, std::vector<std::string>{textOf("msg_choose_install_dir")});
        EXPECT_EQ(starts, std::vector<fs::path>{games()});
        EXPECT_TRUE(gamesDuringDialog) << "the dialog opens at the default folder";
        EXPECT_EQ(fs::exists(games()), c.gamesStays);
        expectMovedInto(folder);
        // Six characters fit a five-character version name and the carriage return after it, as in
        // "1.2.0\r"; the return shows that the name ends there.
        EXPECT_EQ(readFile(folder / "kvver.txt").substr(0, 6),
                  ServedRelease::instance().versionName() + "\r");
        for (const fs::path& entry : {desktopEntry(), menuEntry()}) {
            EXPECT_NE(readFile(entry).find("\nExec=\"" + (folder / "roreravuru.exe").string() + "\"\n"),
                      std::string::npos)
                << readFile(entry);
            // Removed so that the next case can't pass on an entry left by this one.
            fs::remove(entry);
        }
        // The next case starts from a fresh download again.
        titles.clear();
        // The default folder must go too: the second case leaves a game in it, and a default
        // folder that existed before the dialog isn't removed, which would break the third case.
        starts.clear();
        fs::remove_all(games());
        for (const char* name : downloadFiles)
            writeFile(download.path() / name, name);
        writeFile(download.path() / "roreravuru (1).exe", "the launcher");
    }
}

TEST_F(InstallGameTest, TheDesktopEntryPassesTheValidatorAndQuotesItsProgram) {
    TempFolder parent{"velmora-choice"};
    // The name gathers the characters that need escaping in an Exec line: quote, dollar, percent,
    // backtick and backslash.
    const fs::path folder = parent.path() / "Games of \"mine\" $HOME 100% `x` back\\slash";
    fs::create_directories(folder);
    ASSERT_TRUE(decide({folder}));
    for (const fs::path& entry : {desktopEntry(), menuEntry()}) {
        ASSERT_TRUE(fs::exists(entry));
        EXPECT_NE(fs::status(entry).permissions() & fs::perms::owner_exec, fs::perms::none);
        std::string output;
        EXPECT_EQ(runToEnd("/usr/bin/desktop-file-validate", {entry.string()}, parent.path(), output), 0)
            << output;
        // The validator can print warnings and still exit with 0, so its output has to be empty as
        // well.
        EXPECT_EQ(output, "");
        const std::string text = readFile(entry);
        // Two layers of escaping apply. Inside the quoted argument a quote becomes \" and a
        // backslash \\, then the value as a whole doubles each backslash, giving \\" and four
        // backslashes in the file. A percent sign is doubled because a single one starts a field
        // code. The C++ literal doubles the backslashes once more.
        const std::string exec =
            "\nExec=\"" + parent.path().string() +
            "/Games of \\\\\"mine\\\\\" \\\\$HOME 100%% \\\\`x\\\\` back\\\\\\\\slash/roreravuru.exe\"\n";
        EXPECT_NE(text.find(exec), std::string::npos) << text;
        EXPECT_NE(text.find("\nName=Velmora\n"), std::string::npos) << text;
    }
}

TEST_F(InstallGameTest, AFolderWithAnInstallationIsTakenAsItIsWithoutShortcuts) {
    static TempFolder* installed = nullptr;
    if (installed == nullptr) {
        installed = new TempFolder{"velmora-installed"};
        ServedRelease::instance().install(installed->path());
    }
    // A folder with the client but no version file is installed afresh, yet still in place.
    TempFolder clientOnly{"velmora-client"};
    // The client's file is what makes this folder count as an installation: a folder with only
    // notes.txt would get a "Velmora" sub-folder instead.
    writeFile(clientOnly.path() / "vodaza.exe", "client");
    struct Case {
        const char* name;
        fs::path folder;
        UpdateState state;
    };
    for (const Case& c : {Case{"a current installation", installed->path(), UpdateState::ready},
                          Case{"only the client", clientOnly.path(), UpdateState::fullDownload}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(decide({c.folder})) << ::testing::PrintToString(shownTexts());
        EXPECT_EQ(root, c.folder);
        EXPECT_EQ(state(), c.state);
        EXPECT_TRUE(shownTexts().empty());
        EXPECT_FALSE(fs::exists(desktopEntry()));
        EXPECT_FALSE(fs::exists(menuEntry()));
        // The moved files replace those of the same name in the installation, so even the current
        // one must end up with the downloaded launcher.
        expectMovedInto(c.folder);
        EXPECT_FALSE(fs::exists(games()));
        for (const char* name : downloadFiles)
            writeFile(download.path() / name, name);
        writeFile(download.path() / "roreravuru (1).exe", "the launcher");
    }
}

TEST_F(InstallGameTest, CancellingLeavesNoDefaultFolderBehindAndEndsSilently) {
    // With no answers the first dialog is cancelled. The default folder, created for the dialog,
    // must then be removed and the download left where it was.
    EXPECT_FALSE(decide({}));
    EXPECT_TRUE(gamesDuringDialog);
    EXPECT_FALSE(fs::exists(games()));
    EXPECT_TRUE(shownTexts().empty());
    EXPECT_TRUE(fs::exists(download.path() / "roreravuru (1).exe"));

    // The root counts as cancelled too; a default folder that was there before stays.
    fs::create_directories(games());
    // The root resolves to an empty path, the same result as a cancelled dialog. This time the
    // default folder was there beforehand, so it isn't the decision's to remove.
    EXPECT_FALSE(decide({"/"}));
    EXPECT_TRUE(fs::is_directory(games()));
    EXPECT_TRUE(shownTexts().empty());
}

TEST_F(InstallGameTest, AnUnwritableFolderIsRefusedAndTheDialogOpensAgain) {
    std::string why;
    if (!testsupport::enterPrivateMounts(why))
        GTEST_SKIP() << why;
    TempFolder readOnly{"velmora-readonly"}, good{"velmora-good"};
    // A read-only mount refuses writes even to root, whom permission bits wouldn't stop. At 1 MiB
    // it is also far too small, yet the one message expected is about writing.
    testsupport::TmpfsMount mount(readOnly.path(), 1 << 20, true);
    ASSERT_TRUE(mount.mounted()) << mount.error();
    ASSERT_TRUE(decide({readOnly.path(), good.path()})) << ::testing::PrintToString(shownTexts());
    EXPECT_EQ(shownTexts(), std::vector<std::string>{textOf("error_install_dir_write_permission_error")});
    // One dialog for the refused folder and a second for the good one.
    EXPECT_EQ(titles.size(), 2u);
    EXPECT_EQ(root, good.path());
    expectMovedInto(good.path());
}

TEST_F(InstallGameTest, TooLittleSpaceNamesTheMountPointAndMovesNothing) {
    std::string why;
    if (!testsupport::enterPrivateMounts(why))
        GTEST_SKIP() << why;
    TempFolder small{"velmora-small"};
    // 64 MiB is 0.0625 GiB, which the message rounds to the 0.1 checked below.
    testsupport::TmpfsMount mount(small.path(), 64 << 20, false);
    ASSERT_TRUE(mount.mounted()) << mount.error();
    fs::create_directories(small.path() / "Play");
    EXPECT_FALSE(decide({small.path() / "Play"}));
    ASSERT_EQ(shownTexts().size(), 1u);
    const std::string message = textOf("error_not_enought_free_disk_space");
    // The text is compared up to its first '#', where the filled-in values begin; without a '#'
    // the whole text would be compared.
    EXPECT_EQ(shownTexts()[0].substr(0, message.find('#')), message.substr(0, message.find('#')));
    // The bracket directly after the path proves that the mount point is named, since "Play" would
    // otherwise stand between them.
    EXPECT_NE(shownTexts()[0].find(small.path().string() + " ("), std::string::npos) << shownTexts()[0];
    EXPECT_NE(shownTexts()[0].find(": 0.1 "), std::string::npos) << shownTexts()[0];
    EXPECT_TRUE(fs::exists(download.path() / "roreravuru (1).exe"));
    EXPECT_FALSE(fs::exists(small.path() / "Play" / "roreravuru.exe"));
}

TEST(ChosenFolder, TrailingSlashRootAndARenamedNewFolder) {
    TempFolder parent{"velmora-answer"};
    // Path comparison is sensitive to a trailing slash, so this proves that the slash was removed.
    EXPECT_EQ(launcher::resolveChosenFolder(parent.path().string() + "/"), parent.path());
    EXPECT_EQ(launcher::resolveChosenFolder("/"), fs::path());
    EXPECT_EQ(launcher::resolveChosenFolder(""), fs::path());
    // A folder renamed while the dialog was open: the newest empty folder beside it.
    EXPECT_EQ(launcher::resolveChosenFolder(parent.path() / "New Folder"), fs::path());
    fs::create_directories(parent.path() / "full");
    writeFile(parent.path() / "full" / "file", "x");
    fs::create_directories(parent.path() / "older");
    // The pause gives the two folders clearly different timestamps, as file times can be too
    // coarse to separate two immediate creations.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    fs::create_directories(parent.path() / "newer");
    // "New Folder" doesn't exist, so its neighbours are considered: "full" drops out because it
    // has a file in it, and "newer" wins over "older" by time.
    EXPECT_EQ(launcher::resolveChosenFolder(parent.path() / "New Folder"), parent.path() / "newer");
}

}  // namespace
}  // namespace startuptest
