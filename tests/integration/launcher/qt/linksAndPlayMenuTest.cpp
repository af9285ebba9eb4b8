// The link buttons and the play menu with real X input. Links leave through the desktop's opener
// (xdg-open, which Qt runs for the launcher); a stand-in on PATH records what it was given.
#include "windowTestSupport.h"

#include "launcher/qt/controlLayout.h"
#include "launcher/qt/mainWindow.h"
#include "launcher/qt/qtShell.h"

#include "config/configTable.h"
#include "engine/progressState.h"
#include "support/fileContent.h"
#include "support/tempFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
namespace ids = App::controlIds;
using launcher::ButtonId;
using launcher::ProgressState;
using launcher::UpdateState;

void xdotool(const std::string& arguments) {
    const std::string command = "xdotool " + arguments;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Presses X button `button` at the widget's centre, 1 for left and 3 for right. The pointer really
// moves there, so the widget must be on screen and not covered.
void clickAt(const QWidget& widget, int button) {
    const QPoint centre = widget.mapToGlobal(widget.rect().center());
    xdotool("mousemove " + std::to_string(centre.x()) + " " + std::to_string(centre.y()) + " click " +
            std::to_string(button));
}

// A fixed pause with events running, for moments that offer no condition to wait for.
void settle(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QTest::qWait(20);
}

// Turns the UTF-16 value into UTF-8, the form in which the opener's record is read back.
std::string configText(std::string_view key) {
    const std::u16string& value = lookup(configTable(), key);
    return QString::fromUtf16(value.data(), static_cast<qsizetype>(value.size())).toStdString();
}

// Changes the process's environment and current folder for the length of a test. PATH and the
// folder are put back at the end; the two browser variables stay unset.
class LinksTest : public ::testing::Test {
protected:
    LinksTest() : previousFolder_(QDir::currentPath()) {
        const fs::path opener = bin_.path() / "xdg-open";
        // The script appends its first argument and a line feed to the record. That line feed
        // tells the reader that the address is complete.
        EXPECT_TRUE(testsupport::writeFile(
            opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record().string() + "'\n"));
        // Without the execute permission the search along PATH would pass over the script.
        fs::permissions(opener, fs::perms::owner_all);
        // Qt asks these before xdg-open for web addresses.
        qunsetenv("BROWSER");
        qunsetenv("DEFAULT_BROWSER");
        qputenv("PATH", QByteArray::fromStdString(bin_.path().string()) + ':' + qgetenv("PATH"));
        // The launcher is to find `register.url` in the current folder, so that folder must be one
        // the test controls.
        QDir::setCurrent(QString::fromStdString(folder_.path().string()));
    }

    ~LinksTest() override {
        // Done before the members are destroyed, so the process has left the temporary folder by
        // the time it is deleted.
        QDir::setCurrent(previousFolder_);
        qputenv("PATH", previousPath_);
    }

    fs::path record() const { return bin_.path() / "opened.txt"; }

    // The address the opener received after the click, or "" when none came within 5 s.
    std::string openedAfterClick(const QWidget& button) {
        std::error_code error;
        // Removes the previous case's address, which would otherwise be taken for this one's. A
        // record that does not exist yet is no failure.
        fs::remove(record(), error);
        clickAt(button, 1);
        QElapsedTimer timer;
        timer.start();
        std::string opened;
        while (timer.elapsed() < 5000) {
            QTest::qWait(50);
            opened = testsupport::readFile(record());
            // Stops at a complete line only, so an address caught half written is read again in
            // the next round.
            if (!opened.empty() && opened.back() == '\n') {
                opened.pop_back();
                break;
            }
        }
        return opened;
    }

    QByteArray previousPath_ = qgetenv("PATH");
    QString previousFolder_;
    testsupport::TempFolder bin_;
    testsupport::TempFolder folder_;
};

TEST_F(LinksTest, EachLinkOpensItsAddressAndARegisterFileReplacesTheRegistrationAddress) {
    ProgressState progress;
    // Uses the real shell with no hooks from the test, so a click takes the launcher's own way to
    // the desktop's opener.
    const std::unique_ptr<launcher::LauncherShell> shell = launcher::makeQtShell(false);
    shell->createMainWindow(progress);
    App::MainWindow* window = launcher::qtMainWindow(*shell);
    ASSERT_NE(window, nullptr);
    shell->showMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    settle(300);

    const fs::path registerFile = folder_.path() / "register.url";
    // A file address with an absolute path: the opener is expected to get the file itself, not the
    // address written inside it.
    const std::string registerFileUrl =
        QUrl::fromLocalFile(QFileInfo(QString::fromStdString(registerFile.string())).absoluteFilePath())
            .toString()
            .toStdString();
    // `folder` puts a directory under the file's name. It exists but cannot be read as a file, so
    // the configured address must be used.
    enum class RegisterFile { none, readable, folder };
    const struct {
        const char* name;
        int id;
        RegisterFile registerFile;
        std::string expected;
    } cases[] = {
        {"registration", ids::registration, RegisterFile::none, configText("register_url")},
        {"registration with register.url", ids::registration, RegisterFile::readable, registerFileUrl},
        {"register.url that cannot be read", ids::registration, RegisterFile::folder,
         configText("register_url")},
        {"forum", ids::forum, RegisterFile::none, configText("forum_url")},
        {"help", ids::help, RegisterFile::none, configText("help_url")},
        {"web site", ids::website, RegisterFile::none, configText("website_url")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed because `openedAfterClick` gives "" when nothing was opened; an empty expectation
        // would then pass without a working link.
        ASSERT_FALSE(c.expected.empty());
        std::error_code error;
        // `remove_all` and not `remove`, as the case before may have left a directory there.
        fs::remove_all(registerFile, error);
        if (c.registerFile == RegisterFile::readable) {
            ASSERT_TRUE(
                testsupport::writeFile(registerFile, "[InternetShortcut]\r\nURL=https://x.example/\r\n"));
        } else if (c.registerFile == RegisterFile::folder) {
            fs::create_directory(registerFile);
        }
        EXPECT_EQ(openedAfterClick(*window->button(c.id)), c.expected);
    }
}

class PlayMenuTest : public ::testing::Test {
protected:
    PlayMenuTest() {
        App::MainWindow::Hooks hooks;
        // Notes the preset, so a test can tell which menu entry was chosen.
        hooks.play = [this](int preset) {
            plays.push_back(preset);
            return false;
        };
        window = std::make_unique<App::MainWindow>(progress, std::move(hooks));
        window->showCentred();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Right-clicks `id`; `keys` go to the menu as soon as one is open. Whether a menu opened
    // within 3 s is the answer; a menu still open then is closed, so a failing test does not hang.
    bool rightClick(int id, const std::string& keys) {
        bool menuShown = false;
        QElapsedTimer elapsed;
        elapsed.start();
        // A timer, because an open menu may run an event loop of its own; the check then still
        // takes place inside it.
        QTimer watch;
        watch.setInterval(50);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QWidget* popup = QApplication::activePopupWidget();
            // The keys go out once, at the first sight of a menu; sent again they would move the
            // selection further.
            if (popup != nullptr && !menuShown) {
                menuShown = true;
                xdotool("key " + keys);
            } else if (popup != nullptr && elapsed.elapsed() > 3000) {
                popup->close();
            }
        });
        watch.start();
        clickAt(*window->button(id), 3);
        // Ends early once a menu has been seen and has gone. With no menu the full 3 s pass, which
        // is what proves that none came.
        while (elapsed.elapsed() < 3000 && !(menuShown && QApplication::activePopupWidget() == nullptr))
            QTest::qWait(50);
        // Lets the chosen entry's action reach the hook before the caller looks at `plays`.
        settle(200);
        return menuShown;
    }

    ProgressState progress;
    std::vector<int> plays;
    // Declared last so that it is destroyed first, while `progress` and the list used by its hook
    // still exist.
    std::unique_ptr<App::MainWindow> window;
};

TEST_F(PlayMenuTest, ARightClickOnAnEnabledPlayButtonOffersThePresetsAndTheTools) {
    progress.becomeReady(u"");
    // A change in `progress` is brought to the window by this call; the click needs the button in
    // its new state.
    window->sync(launcher::repaintAll);
    settle(300);
    const struct {
        const char* name;
        int id;
        bool playEnabled;
        // The first Down selects the top entry, so "Down Return" gives preset 1 and one more Down
        // gives preset 2. A third Down reaches the tools, Right opens their submenu and Return
        // picks its first entry, which must not start the game.
        const char* keys;
        bool menu;
        std::vector<int> plays;
    } cases[] = {
        {"minimal graphics", ids::play, true, "Down Return", true, {1}},
        {"standard graphics", ids::play, true, "Down Down Return", true, {2}},
        {"a diagnostic tool", ids::play, true, "Down Down Down Right Return", true, {}},
        {"dismissed", ids::play, true, "Escape", true, {}},
        {"play disabled", ids::play, false, "Escape", false, {}},
        {"another button", ids::forum, true, "Escape", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one fixture, so an earlier row's preset would be counted again.
        plays.clear();
        // Set anew for each row, because the row with the button disabled would otherwise affect
        // the one after it.
        progress.setButtonEnabled(ButtonId::play, c.playEnabled);
        window->sync(launcher::repaintAll);
        EXPECT_EQ(rightClick(c.id, c.keys), c.menu);
        EXPECT_EQ(plays, c.plays);
    }
}

}  // namespace
