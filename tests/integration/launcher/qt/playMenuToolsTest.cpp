// The troubleshooting tools as the player reaches them: the play button's menu hands its entry to
// the window, and the Qt shell runs the tool while the window keeps answering events, opens the
// tool's file with the desktop's opener (a stand-in on PATH) and names a missing program.
#include "launcher/qt/controlLayout.h"
#include "launcher/qt/mainWindow.h"
#include "launcher/qt/qtShell.h"

#include "launcher/app/diagnosticTools.h"

#include "config/textEncoding.h"
#include "config/textTable.h"
#include "engine/messageBox.h"
#include "engine/progressState.h"
#include "support/fileContent.h"
#include "support/scopedEnv.h"
#include "support/tempFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <memory>

namespace {

namespace fs = std::filesystem;
using launcher::ProgressState;
using testsupport::readFile;
using testsupport::ScopedEnv;
using testsupport::writeFile;

// Waits, with events running, until `done` holds or `milliseconds` have passed.
template <typename Predicate>
bool waitFor(Predicate done, int milliseconds = 10000) {
    // The condition is tested before the first wait, so one that already holds costs no time. It
    // runs many times and should change nothing itself.
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds)
        QTest::qWait(20);
    // Asked once more after the loop, so a condition that came true during the last wait still
    // counts.
    return done();
}

TEST(PlayMenu, TheTroubleshootingEntriesReachTheWindowsToolHook) {
    ProgressState progress;
    std::vector<int> tools;
    App::MainWindow::Hooks hooks;
    // Captures `tools` by reference, which is declared before the window and so outlives it.
    hooks.runTool = [&](int command) {
        tools.push_back(command);
    };
    App::MainWindow window(progress, std::move(hooks));
    progress.becomeReady(u"");
    window.sync(launcher::repaintAll);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The last entry of the troubleshooting sub-menu, by keyboard as a player could choose it.
    QTimer::singleShot(300, [] {
        // These steps are put on a timer before the right click is sent, so they run from the
        // event loop even if that click does not return until the menu closes.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        // Up in a newly opened menu wraps round to its last entry, and Right opens the sub-menu
        // there.
        QTest::keyClick(menu, Qt::Key_Up);
        QTest::keyClick(menu, Qt::Key_Right);
        // The sub-menu needs its own turn of the event loop to open and become the active popup.
        QTimer::singleShot(300, [] {
            auto* sub = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(sub, nullptr);
            QTest::keyClick(sub, Qt::Key_Up);
            QTest::keyClick(sub, Qt::Key_Return);
        });
    });
    QTest::mouseClick(window.button(App::controlIds::play), Qt::RightButton);
    // Three seconds leave ample room for the two delays of 300 ms. If a menu fails to open, the
    // test fails here and does not hang.
    EXPECT_TRUE(waitFor([&] { return !tools.empty(); }, 3000));
    EXPECT_EQ(tools, std::vector<int>{15});
}

class ShellTools : public ::testing::Test {
protected:
    ShellTools() {
        fs::create_directories(bin);
        fs::create_directories(temporary);
        // The second of sleep is what lets a test tell a waiting window from one that goes on. The
        // echo puts the arguments into the tool's output.
        standIn("traceroute", "sleep 1\necho \"ran traceroute $*\"\n");
        // Records the opener's first argument without a line end, so the file's content is exactly
        // the path.
        standIn("xdg-open", "printf '%s' \"$1\" > \"" + (folder.path() / "opened").string() + "\"\n");
        shell = launcher::makeQtShell(false);
        shell->createMainWindow(progress);
        // Borrowed from the shell and not to be used after destroyMainWindow().
        window = launcher::qtMainWindow(*shell);
    }
    // Runs before the members go, so the window is gone while `progress` is still there.
    ~ShellTools() override { shell->destroyMainWindow(); }

    void standIn(const std::string& name, const std::string& body) const {
        writeFile(bin / name, "#!/bin/sh\n" + body);
        // Gives the owner the right to execute; without it the script could not be started by
        // name.
        fs::permissions(bin / name, fs::perms::owner_all);
    }

    testsupport::TempFolder folder;
    // Built from `folder`, as are the members after it that use a path, so `folder` has to stay
    // declared first.
    const fs::path bin = folder.path() / "bin";
    const fs::path temporary = folder.path() / "tmp";
    // The system folders stay on the path because the scripts need programs such as sleep.
    ScopedEnv path{"PATH", bin.string() + ":/usr/bin:/bin"};
    ScopedEnv tmpdir{"TMPDIR", temporary.string()};
    ProgressState progress;
    std::unique_ptr<launcher::LauncherShell> shell;
    App::MainWindow* window = nullptr;
};

TEST_F(ShellTools, TheWindowAnswersWhileATraceRouteRunsAndItsFileIsOpenedAfter) {
    int ticks = 0;
    QTimer ticker;
    // The counter grows only while the event loop runs, so it measures whether the window stays
    // responsive.
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    QElapsedTimer clock;
    clock.start();
    window->playMenuCommand(static_cast<int>(launcher::DiagnosticTool::traceRoute));
    EXPECT_LT(clock.elapsed(), 500) << "the menu command waits for nothing";
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);

    const fs::path opened = folder.path() / "opened";
    // The script's redirection creates the file before printf fills it, so the file may exist for
    // a moment while still empty.
    ASSERT_TRUE(waitFor([&] { return fs::exists(opened) && !readFile(opened).empty(); }));
    // One second of sleep at 20 ms a tick gives about 50 ticks; asking for half leaves room for a
    // slow machine.
    EXPECT_GE(ticks, 25) << "events went on while the tool ran";
    const fs::path file = readFile(opened);
    EXPECT_EQ(file.parent_path(), temporary);
    EXPECT_TRUE(file.filename().string().starts_with("kvd")) << file;
    // The line end right after the host name shows that no further argument followed it.
    EXPECT_NE(readFile(file).find("ran traceroute updates.velmora.example\n"), std::string::npos)
        << readFile(file);
    // The cursor may be restored a little after the opener has run, so this waits too.
    EXPECT_TRUE(waitFor([] { return QGuiApplication::overrideCursor() == nullptr; }));
}

TEST_F(ShellTools, AMissingProgramIsNamedInAMessage) {
    QStringList shown;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        // A modal box holds the user until it is dismissed, so the timer notes its text and then
        // accepts it.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown.append(box->text());
            box->accept();
        }
    });
    closer.start(50);
    ScopedEnv onlyStandIns("PATH", bin.string());
    window->playMenuCommand(static_cast<int>(launcher::DiagnosticTool::firewallRules));
    ASSERT_TRUE(waitFor([&] { return !shown.isEmpty(); }));
    // Error code 2 is ENOENT, "no such file or directory". The expected text comes from the same
    // table the program uses, so it does not depend on the wording.
    const std::u16string expected =
        launcher::messageText(textTable(), "error_launch", {{u"<filename>", u"nft"}, {u"<errcode>", u"2"}});
    EXPECT_EQ(shown.front(), QString::fromStdU16String(expected));
    EXPECT_TRUE(waitFor([] { return QGuiApplication::overrideCursor() == nullptr; }));
}

}  // namespace
