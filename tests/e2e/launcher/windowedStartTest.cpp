// The windowed launcher as a player meets it, on the X display the test runs under: a launcher
// downloaded from the server installs the game, its check-data button runs a full check, and
// a resolution chosen in its settings dialog and its play button pressed with the real pointer
// start the client with those choices and the launcher's switches; a crash of the windowed
// launcher shows its report in a box.
#include "launcherRun.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <sstream>
#include <thread>

#include "platform/namedMutex.h"
#include "support/publisherRun.h"

namespace startuptest {
namespace {

using namespace std::chrono_literals;

// Runs a shell command and answers what it printed.
std::string capture(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr)
            out += buffer;
        pclose(pipe);
    }
    return out;
}

struct Placement {
    int x = -1;
    int y = -1;
    std::string id;
};

// The visible 946-pixel-wide window titled "ROReravuru" (the main window, not a message box).
Placement findMainWindow() {
    const std::string ids = capture("xdotool search --onlyvisible --name '^ROReravuru$' 2>/dev/null");
    std::istringstream lines(ids);
    std::string id;
    while (std::getline(lines, id)) {
        const std::string shell = capture("xdotool getwindowgeometry --shell " + id);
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
    // The machine's firewall is not this test's business: dialog 129 would wait for a player.
    ChildProcess launcher(folder.path() / "roreravuru.exe", {"/LOG", "/nofirewall"}, folder.path());

    Placement window;
    for (int i = 0; i < 200 && window.x < 0; ++i) {
        std::this_thread::sleep_for(100ms);
        window = findMainWindow();
    }
    ASSERT_GE(window.x, 0) << "no main window: " << launcher.output();

    // Once ready, the check-data button runs a full check, which ends ready again.
    const fs::path log = folder.path() / "roreravuru.log";
    ASSERT_TRUE(waitForLog(log, "Current update state: 7", 120s)) << launcher.output();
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
        std::istringstream ids(capture("xdotool search --onlyvisible --name '^Настройки$' 2>/dev/null"));
        std::getline(ids, dialog);
    }
    ASSERT_FALSE(dialog.empty()) << "no settings dialog";
    ASSERT_EQ(std::system(("xdotool windowfocus --sync " + dialog + " key Down Return").c_str()), 0);
    std::istringstream screen(capture("xdotool getdisplaygeometry"));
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
    const int pid = std::atoi(capture("xdotool getwindowpid " + window.id).c_str());
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGSEGV), 0);

    std::string box;
    for (int i = 0; i < 300 && box.empty() && launcher.running(); ++i) {
        std::this_thread::sleep_for(100ms);
        box = capture("xdotool search --onlyvisible --name '^EXCEPTION OCCURED$' 2>/dev/null");
        box = box.substr(0, box.find('\n'));
    }
    ASSERT_FALSE(box.empty()) << launcher.output();
    EXPECT_NE(readFile(folder.path() / "cache" / "launcher" / "Error.log").find("EXCEPTION_ACCESS_VIOLATION"),
              std::string::npos);
    EXPECT_TRUE(launcher.running()) << "the launcher ended before the player closed the box";
    ASSERT_EQ(std::system(("xdotool windowfocus --sync " + box + " key Return").c_str()), 0);
    EXPECT_EQ(launcher.wait(60s), 0) << launcher.output();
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
        splash = capture("xdotool search --onlyvisible --name '^Velmora Studio start$' 2>/dev/null");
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
