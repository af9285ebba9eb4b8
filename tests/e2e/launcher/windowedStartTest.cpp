// The windowed launcher as a player meets it, on the X display the test runs under: a launcher
// downloaded from the server installs the game, its check-data button runs a full check, and
// a resolution chosen in its settings dialog and its play button pressed with the real pointer
// start the client with those choices and the launcher's switches, while its banners and browser
// panes load from the same server; a crash of the windowed launcher shows its report in a box.
#include "support/commandOutput.h"
#include "launcherRun.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <sstream>
#include <thread>

#include "platform/namedMutex.h"
#include "support/privateNetwork.h"
#include "support/publisherRun.h"

namespace startuptest {
namespace {

using namespace std::chrono_literals;

// The launcher's mutexes are machine-wide (abstract sockets, one set per network namespace):
// launchers of other runs on this machine would refuse these. Where it may, the program gets a
// network namespace of its own before its server starts; the display stays reachable through
// its socket file.
class OwnNetwork : public ::testing::Environment {
public:
    void SetUp() override {
        std::string why;
        if (!testsupport::enterPrivateNetwork(why))
            std::fprintf(stderr, "sharing the machine's mutexes: %s\n", why.c_str());
    }
};
[[maybe_unused]] const auto* const ownNetwork = ::testing::AddGlobalTestEnvironment(new OwnNetwork);

using testsupport::commandOutput;

struct Placement {
    int x = -1;
    int y = -1;
    std::string id;
};

// The visible 946-pixel-wide window titled "ROReravuru" (the main window, not a message box).
Placement findMainWindow() {
    const std::string ids = commandOutput("xdotool search --onlyvisible --name '^ROReravuru$' 2>/dev/null");
    std::istringstream lines(ids);
    std::string id;
    while (std::getline(lines, id)) {
        const std::string shell = commandOutput("xdotool getwindowgeometry --shell " + id);
        Placement at;
        at.id = id;
        int width = 0;
        std::istringstream values(shell);
        std::string line;
        while (std::getline(values, line)) {
            if (line.rfind("X=", 0) == 0)
                at.x = std::stoi(line.substr(2));
            if (line.rfind("Y=", 0) == 0)
                at.y = std::stoi(line.substr(2));
            if (line.rfind("WIDTH=", 0) == 0)
                width = std::stoi(line.substr(6));
        }
        if (width == 946)
            return at;
    }
    return {};
}

TEST(WindowedStart, InstallsChecksOnRequestAndThePlayButtonStartsTheClient) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display (xvfb-run)";
    TempFolder folder;
    ServedRelease::instance().copyLauncherFiles(folder.path());
    // The machine's firewall is not this test's business: dialog 129 would wait for a player. As
    // root the browser engine runs only without its sandbox.
    ChildProcess launcher(folder.path() / "roreravuru.exe", {"/LOG", "/nofirewall"}, folder.path(),
                          {{"QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu"}});

    Placement window;
    for (int i = 0; i < 200 && window.x < 0; ++i) {
        std::this_thread::sleep_for(100ms);
        window = findMainWindow();
    }
    ASSERT_GE(window.x, 0) << "no main window: " << launcher.output();

    // Once ready, the check-data button runs a full check, which ends ready again.
    const fs::path log = folder.path() / "roreravuru.log";
    ASSERT_TRUE(waitForLog(log, "Current update state: 7", 120s)) << launcher.output();

    // The banners came from the server into their cache, and the browser module the launcher
    // carries was written out and loaded once the window was painted.
    const fs::path cache = folder.path() / "cache" / "launcher";
    const auto moduleWritten = [&] {
        for (const fs::directory_entry& entry : fs::directory_iterator(cache))
            if (entry.path().filename().string().starts_with("browser-"))
                return true;
        return false;
    };
    for (int i = 0; i < 300 && !(fs::exists(cache / "banners" / "news.png") && moduleWritten()); ++i)
        std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(fs::exists(cache / "banners" / "left.png"));
    EXPECT_TRUE(fs::exists(cache / "banners" / "news.png"));
    EXPECT_TRUE(moduleWritten());
    EXPECT_EQ(readFile(log).find("Browser panes unavailable"), std::string::npos);
    // Making the panes re-creates the window's native surface once; find the window again.
    EXPECT_TRUE(waitForLog(log, "Browser panes created", 60s));
    std::this_thread::sleep_for(1s);
    window = findMainWindow();
    ASSERT_GE(window.x, 0) << "no main window after the panes: " << launcher.output();
    const std::string checkData = "xdotool mousemove " + std::to_string(window.x + 38 + 14) + " " +
                                  std::to_string(window.y + 559 + 13) + " click 1";
    ASSERT_EQ(std::system(checkData.c_str()), 0);
    ASSERT_TRUE(waitForLog(log, "Current update state: 6", 30s)) << "the check did not start";
    const auto readyAgain = [&] {
        const std::string text = readFile(log);
        return text.find("Current update state: 7", text.find("Current update state: 6")) !=
               std::string::npos;
    };
    for (int i = 0; i < 300 && !readyAgain(); ++i)
        std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(readyAgain()) << "the check did not end ready";

    // The settings link opens the settings dialog; the first resolution after the windowed
    // item is the display's own size, and Enter confirms it for the client's start.
    const std::string settingsLink = "xdotool mousemove " + std::to_string(window.x + 29 + 10) + " " +
                                     std::to_string(window.y + 49 + 5) + " click 1";
    ASSERT_EQ(std::system(settingsLink.c_str()), 0);
    std::string dialog;
    for (int i = 0; i < 100 && dialog.empty(); ++i) {
        std::this_thread::sleep_for(100ms);
        std::istringstream ids(
            commandOutput("xdotool search --onlyvisible --name '^Настройки$' 2>/dev/null"));
        std::getline(ids, dialog);
    }
    ASSERT_FALSE(dialog.empty()) << "no settings dialog";
    ASSERT_EQ(std::system(("xdotool windowfocus --sync " + dialog + " key Down Return").c_str()), 0);
    std::istringstream screen(commandOutput("xdotool getdisplaygeometry"));
    int screenWidth = 0, screenHeight = 0;
    screen >> screenWidth >> screenHeight;

    // The player presses play; the button answers at once.
    const fs::path commandLine = folder.path() / "vodaza.commandline";
    const std::string click = "xdotool mousemove " + std::to_string(window.x + 719 + 97) + " " +
                              std::to_string(window.y + 550 + 43) + " click 1";
    for (int i = 0; i < 180 && !fs::exists(commandLine) && launcher.running(); ++i) {
        ASSERT_EQ(std::system(click.c_str()), 0);
        std::this_thread::sleep_for(500ms);
    }
    ASSERT_TRUE(fs::exists(commandLine)) << launcher.output();
    EXPECT_EQ(readFile(commandLine), "/bylauncher /fullscreen 1 /fullscreenSize " +
                                         std::to_string(screenWidth) + "," + std::to_string(screenHeight) +
                                         " /LOG /nofirewall /place RU\n");
    EXPECT_EQ(readFile(folder.path() / "kvver.txt").substr(0, 5), ServedRelease::instance().versionName());
    // The window is gone; the launcher seeds what it downloaded until the game ends.
    bool windowGone = false;
    for (int i = 0; i < 300 && !windowGone; ++i) {
        std::this_thread::sleep_for(100ms);
        windowGone = findMainWindow().x < 0;
    }
    EXPECT_TRUE(windowGone);
    writeFile(folder.path() / "vodaza.exit", "");
    EXPECT_EQ(launcher.wait(60s), 0) << launcher.output();
    for (int i = 0; i < 250 && platform::namedMutexExists("Global\\KVClientMutex"); ++i)
        std::this_thread::sleep_for(20ms);
}

TEST(WindowedStart, ACrashShowsItsReportInABoxAndTheLauncherEndsWithZeroOnOk) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display (xvfb-run)";
    TempFolder folder;
    ServedRelease::instance().copyLauncherFiles(folder.path());
    fs::create_directories(folder.path() / "cache" / "launcher");
    ChildProcess launcher(folder.path() / "roreravuru.exe", {}, folder.path());

    Placement window;
    for (int i = 0; i < 200 && window.x < 0; ++i) {
        std::this_thread::sleep_for(100ms);
        window = findMainWindow();
    }
    ASSERT_GE(window.x, 0) << "no main window: " << launcher.output();
    const int pid = std::atoi(commandOutput("xdotool getwindowpid " + window.id).c_str());
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGSEGV), 0);

    std::string box;
    for (int i = 0; i < 300 && box.empty() && launcher.running(); ++i) {
        std::this_thread::sleep_for(100ms);
        box = commandOutput("xdotool search --onlyvisible --name '^EXCEPTION OCCURED$' 2>/dev/null");
        box = box.substr(0, box.find('\n'));
    }
    ASSERT_FALSE(box.empty()) << launcher.output();
    EXPECT_NE(readFile(folder.path() / "cache" / "launcher" / "Error.log").find("EXCEPTION_ACCESS_VIOLATION"),
              std::string::npos);
    EXPECT_TRUE(launcher.running()) << "the launcher ended before the player closed the box";
    ASSERT_EQ(std::system(("xdotool windowfocus --sync " + box + " key Return").c_str()), 0);
    EXPECT_EQ(launcher.wait(60s), 0) << launcher.output();
}

// A launcher downloaded alone asks for the folder: the player types it into the real dialog, the
// launcher moves there with its files, adds its desktop entries and starts from the new place,
// its log following it.
TEST(WindowedStart, TheFirstInstallationMovesTheLauncherIntoTheChosenFolder) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display (xvfb-run)";
    TempFolder download, home, target;
    ServedRelease::instance().copyLauncherFiles(download.path());
    fs::remove(download.path() / "vodaza.exe");
    fs::create_directories(home.path() / "Desktop");
    ChildProcess launcher(download.path() / "roreravuru.exe", {"/LOG"}, download.path(),
                          {{"HOME", home.path().string()},
                           {"XDG_CONFIG_HOME", (home.path() / ".config").string()},
                           {"XDG_DATA_HOME", (home.path() / ".local/share").string()}});

    // The dialog's title ends with the game's name.
    std::string dialog;
    for (int i = 0; i < 300 && dialog.empty() && launcher.running(); ++i) {
        std::this_thread::sleep_for(100ms);
        dialog = commandOutput("xdotool search --onlyvisible --name 'Velmora$' 2>/dev/null | head -n 1");
    }
    ASSERT_FALSE(dialog.empty()) << "no folder dialog: " << launcher.output();
    EXPECT_TRUE(fs::is_directory(home.path() / "Games")) << "the dialog opens at the default folder";
    dialog.pop_back();
    const std::string type = "xdotool windowfocus --sync " + dialog + " type --delay 30 '" +
                             target.path().string() + "' && xdotool key --delay 100 Return";
    ASSERT_EQ(std::system(type.c_str()), 0);

    const fs::path log = target.path() / "roreravuru.log";
    ASSERT_TRUE(waitForLog(log, "Current update state: 7", 120s)) << launcher.output() << readFile(log);
    const std::string text = readFile(log);
    EXPECT_LT(text.find("Base update from"), text.find("Launcher moved to")) << "the log keeps its start";
    EXPECT_FALSE(fs::exists(download.path() / "roreravuru.log"));
    EXPECT_FALSE(fs::exists(download.path() / "roreravuru.exe"));
    EXPECT_TRUE(fs::exists(target.path() / "roreravuru.exe"));
    EXPECT_TRUE(fs::exists(target.path() / "zozuzured.exe"));
    EXPECT_EQ(readFile(target.path() / "kvver.txt").substr(0, 5), ServedRelease::instance().versionName());
    EXPECT_FALSE(fs::exists(home.path() / "Games")) << "the unused default folder is gone";
    // The test deployment configures no shortcut name: the entry is called after the folder.
    const std::string entryName = target.path().filename().string() + ".desktop";
    for (const fs::path& entry :
         {home.path() / "Desktop" / entryName, home.path() / ".local/share/applications" / entryName})
        EXPECT_NE(readFile(entry).find("Exec=\"" + (target.path() / "roreravuru.exe").string() + "\""),
                  std::string::npos)
            << entry;
    Placement window;
    for (int i = 0; i < 100 && window.x < 0; ++i) {
        std::this_thread::sleep_for(100ms);
        window = findMainWindow();
    }
    EXPECT_GE(window.x, 0)
        << "the window shows: "
        << commandOutput(
               "for w in $(xdotool search --onlyvisible --name .); do xdotool getwindowname $w; "
               "xdotool getwindowgeometry $w; done");
}

// Dialog templates are resources: a studio's own splash (its caption and a line of its own) shows
// while the launcher starts. The dead server keeps the splash up behind the no-internet message.
TEST(BrandedDialogs, ABrandedSplashShowsItsOwnTexts) {
    TempFolder folder;
    const fs::path dialogs = folder.path() / "dialogs";
    fs::create_directories(dialogs);
    ASSERT_TRUE(writeFile(dialogs / "120.txt",
                          "// The studio's splash.\n"
                          "dialog|Velmora Studio start|8|286|40\n"
                          "1010|centredText|0|10|285|15|replaced by startup_text\n"
                          "0|centredText|0|26|285|10|Studio line | with a bar\n"));
    const fs::path game = folder.path() / "game";
    fs::create_directories(game);
    std::string output;
    ASSERT_TRUE(testsupport::brandLauncher(testsupport::builtPrograms(),
                                           deploymentConfig(closedAddress(), closedAddress()),
                                           game / "roreravuru.exe", output, {"--dialogs", dialogs.string()}))
        << output;
    EXPECT_NE(output.find("dialogs from"), std::string::npos) << output;

    ChildProcess launcher(game / "roreravuru.exe", {}, game);
    std::string splash;
    for (int i = 0; i < 300 && splash.empty() && launcher.running(); ++i) {
        std::this_thread::sleep_for(100ms);
        splash = commandOutput("xdotool search --onlyvisible --name '^Velmora Studio start$' 2>/dev/null");
    }
    EXPECT_FALSE(splash.empty()) << "no branded splash: " << launcher.output();

    // A template that does not read is refused before anything is written.
    ASSERT_TRUE(writeFile(dialogs / "120.txt", "dialog|x|8|10|10\n1|button|0|0|10|10|OK\n"));
    EXPECT_FALSE(testsupport::brandLauncher(
        testsupport::builtPrograms(), deploymentConfig(closedAddress(), closedAddress()),
        folder.path() / "refused.exe", output, {"--dialogs", dialogs.string()}));
    EXPECT_NE(output.find("unknown control kind \"button\""), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(folder.path() / "refused.exe"));
}

}  // namespace
}  // namespace startuptest
