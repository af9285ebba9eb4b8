// Update errors: collected, shown once after a quiet time, dropped with "/noerror" or while a
// started client runs; the window keeps every line and copies the whole text.
#include "windowTestSupport.h"

#include "launcher/qt/dialogTemplate.h"
#include "launcher/qt/mainWindow.h"

#include "engine/progressState.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

using App::MainWindow;

// Each test moves time by hand through the fixture's clock instead of waiting. The windows' time
// hook captures the fixture itself, so a window must not outlive it; the tests keep theirs in
// local variables.
class UpdateErrorsTest : public ::testing::Test {
protected:
    // The clock is read through the fixture, so later changes reach the window, while
    // clientRunning is copied into its hook and stays fixed for the window's life.
    std::unique_ptr<MainWindow> makeWindow(bool showErrorDialogs, bool clientRunning = false) {
        MainWindow::Hooks hooks;
        hooks.now = [this] {
            return clock;
        };
        hooks.showErrorDialogs = showErrorDialogs;
        hooks.clientRunning = [clientRunning] {
            return clientRunning;
        };
        return std::make_unique<MainWindow>(progress, std::move(hooks));
    }

    // The dialog pointer may be null, so a missing dialog and a hidden one both count as not
    // shown.
    static bool shown(MainWindow& window) {
        const QDialog* dialog = window.updateErrorWindow().dialog();
        return dialog != nullptr && dialog->isVisible();
    }

    launcher::ProgressState progress;
    int64_t clock = 1000;
};

TEST_F(UpdateErrorsTest, TwoErrorsThreeSecondsApartGiveOneShowingListingBoth) {
    auto window = makeWindow(true);
    window->addUpdateError(QStringLiteral("first error"));
    clock += 3;
    window->addUpdateError(QStringLiteral("second error"));
    // Not before the whole-second clock has passed the second error's time plus 5.
    for (const int64_t at : {1004, 1007, 1008}) {
        // The errors come at 1000 and 1003. 1007 is more than 5 seconds after the first, so
        // staying hidden there proves that the second error restarted the wait; 1008 is exactly
        // 1003 + 5 and still too early.
        clock = at;
        window->checkUpdateErrors();
        EXPECT_FALSE(shown(*window)) << "at " << at;
    }
    clock = 1009;
    window->checkUpdateErrors();
    ASSERT_TRUE(shown(*window));
    EXPECT_EQ(window->updateErrorWindow().text(), QStringLiteral("first error\nsecond error\n"));
    // Showing moves the lines out of the pending list, so a later check has nothing to show again.
    EXPECT_TRUE(window->pendingErrors().isEmpty());

    // Hidden by retry; the next burst shows it again with the old lines kept.
    QTest::mouseClick(window->updateErrorWindow().dialog()->findChild<QPushButton*>(
                          App::controlName(App::dialogIds::retryButton)),
                      Qt::LeftButton);
    EXPECT_FALSE(shown(*window));
    window->addUpdateError(QStringLiteral("third error"));
    // The third error is stamped 1009, so the check runs at 1015, past 1009 + 5.
    clock += 6;
    window->checkUpdateErrors();
    EXPECT_TRUE(shown(*window));
    EXPECT_EQ(window->updateErrorWindow().text(), QStringLiteral("first error\nsecond error\nthird error\n"));
    // Esc only hides as well.
    QTest::keyClick(window->updateErrorWindow().dialog(), Qt::Key_Escape);
    EXPECT_FALSE(shown(*window));
    // The dialog object has to survive being hidden.
    EXPECT_NE(window->updateErrorWindow().dialog(), nullptr);
}

TEST_F(UpdateErrorsTest, ErrorsAreDroppedWithoutDialogsOrWhileTheClientRuns) {
    struct Case {
        const char* name;
        bool showErrorDialogs;
        bool clientRunning;
    };
    // Each case has one reason to drop the error: the first only turns dialogs off, the second
    // leaves them on with a client running.
    for (const Case& c : {Case{"/noerror", false, false}, Case{"client running", true, true}}) {
        SCOPED_TRACE(c.name);
        auto window = makeWindow(c.showErrorDialogs, c.clientRunning);
        window->addUpdateError(QStringLiteral("lost"));
        // Six seconds pass the quiet time, so a missing dialog cannot be put down to waiting.
        clock += 6;
        window->checkUpdateErrors();
        EXPECT_FALSE(shown(*window));
        // The error is discarded, not held back for a later check.
        EXPECT_TRUE(window->pendingErrors().isEmpty());
    }
}

TEST_F(UpdateErrorsTest, CopyPutsTheWholeTextWithItsLastLineBreakOnTheClipboard) {
    auto window = makeWindow(true);
    window->addUpdateError(QStringLiteral("Ошибка файла data/a.af"));
    window->addUpdateError(QStringLiteral("second"));
    clock += 6;
    window->checkUpdateErrors();
    ASSERT_TRUE(shown(*window));
    // Emptied first, so that text left from before cannot satisfy the comparison.
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(window->updateErrorWindow().dialog()->findChild<QPushButton*>(
                          App::controlName(App::dialogIds::copyButton)),
                      Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Ошибка файла data/a.af\nsecond\n"));
}

}  // namespace
