// Dialog 129 on a real display: its face, the answers with the "do not ask again" box, and the
// main window's firewall check posted to it as the settings dialog posts it.
#include "launcher/qt/firewallDialog.h"
#include "launcher/qt/mainWindow.h"

#include "config/launcherSettings.h"
#include "engine/progressState.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

namespace ids = App::firewallDialogIds;

// Shows the firewall dialog, answers it by mouse or keyboard and checks both the result and what
// was written to the settings. The box and the setting are opposites: a ticked box stands for 0,
// an empty one for 1, whichever way the dialog is closed. Most of the checks build the dialog and
// drive it directly, while one goes through the blocking call with a timer that answers. The last
// test leaves the dialog out and checks that the main window runs its firewall hook when the call
// is posted by name.
template <typename T>
T* control(QDialog& dialog, int id) {
    return dialog.findChild<T*>(App::controlName(id));
}

TEST(FirewallDialog, FaceFromItsTemplate) {
    LauncherSettings settings;
    // Set before building, since the box takes its first state from the setting.
    settings.firewall = 0;
    std::unique_ptr<QDialog> dialog(App::buildFirewallDialog(settings));
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Velmora"));
    EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // The template's rectangles are in dialog units; the comparison holds only with the font the
    // dialog itself uses.
    const QFont font = App::dialogFont(8);
    EXPECT_EQ(dialog->size(), App::dialogUnitsToPixels(QRect(0, 0, 255, 58), font).size());
    EXPECT_EQ(control<QPushButton>(*dialog, ids::yes)->text(), QStringLiteral("Да"));
    EXPECT_EQ(control<QPushButton>(*dialog, ids::no)->text(), QStringLiteral("Нет"));
    EXPECT_EQ(control<QPushButton>(*dialog, ids::no)->geometry(),
              App::dialogUnitsToPixels(QRect(130, 40, 60, 16), font));
    auto* box = control<QCheckBox>(*dialog, ids::doNotAskAgain);
    EXPECT_EQ(box->text(), QStringLiteral("Не спрашивать меня снова"));
    // The setting 0 means "do not ask": the box shows it ticked.
    EXPECT_TRUE(box->isChecked());
    auto* icon = control<QLabel>(*dialog, ids::warningIcon);
    ASSERT_NE(icon, nullptr);
    // Plain pixels here, unlike the button above, whose rectangle is converted from dialog units.
    EXPECT_EQ(icon->pos(), QPoint(12, 12));
    EXPECT_FALSE(icon->pixmap().isNull());
    // Centred on the screen.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_NEAR(dialog->geometry().center().x(), screen.center().x(), 2);
}

// The button decides the result and the box the setting, independently. For "yes, do not ask
// again" the setting starts at 1, the box opens empty, one click ticks it, and Yes closes with
// `ids::yes` and writes 0.
TEST(FirewallDialog, AnswersSetTheSettingFromTheBox) {
    struct Case {
        const char* name;
        int button;  // 0: Escape
        bool tick;
        int result;
        int setting;
    };
    const Case cases[] = {
        {"yes", ids::yes, false, ids::yes, 1},
        {"yes, do not ask again", ids::yes, true, ids::yes, 0},
        {"no, do not ask again", ids::no, true, ids::no, 0},
        {"no", ids::no, false, ids::no, 1},
        {"escape, do not ask again", 0, true, QDialog::Rejected, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LauncherSettings settings;
        settings.firewall = c.tick ? 1 : 0;  // the opposite, so that the answer must write it
        std::unique_ptr<QDialog> dialog(App::buildFirewallDialog(settings));
        // `open()` returns at once, where `exec()` would hold the test in a loop of its own.
        dialog->open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        auto* box = control<QCheckBox>(*dialog, ids::doNotAskAgain);
        // The click is aimed at the indicator at the left edge, halfway down. It toggles, so it is
        // made only when the box differs from the wanted state.
        if (box->isChecked() != c.tick)
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
        ASSERT_EQ(box->isChecked(), c.tick);
        if (c.button != 0)
            QTest::mouseClick(control<QPushButton>(*dialog, c.button), Qt::LeftButton);
        else
            QTest::keyClick(dialog.get(), Qt::Key_Escape);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), c.result);
        // Read after the dialog has closed; the opposite starting value proves that closing wrote
        // it.
        EXPECT_EQ(settings.firewall.load(), c.setting);
    }
}

TEST(FirewallDialog, AskWaitsForThePlayer) {
    LauncherSettings settings;
    // Armed first, because `askFirewallRules` blocks; the timer then fires inside the modal loop,
    // where the dialog is the active modal widget.
    QTimer::singleShot(100, [] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        QTest::mouseClick(control<QPushButton>(*dialog, ids::yes), Qt::LeftButton);
    });
    EXPECT_TRUE(App::askFirewallRules(settings));
    // The box was not touched, so with default settings it must have opened empty.
    EXPECT_EQ(settings.firewall.load(), 1);
}

TEST(FirewallDialog, MainWindowRunsThePostedCheck) {
    launcher::ProgressState progress;
    int checks = 0;
    App::MainWindow::Hooks hooks;
    hooks.checkFirewall = [&checks] {
        ++checks;
    };
    App::MainWindow window(progress, std::move(hooks));
    // Called by name, so the compiler does not check it: renaming the method in the window would
    // show up here as a false return.
    ASSERT_TRUE(QMetaObject::invokeMethod(&window, "checkFirewall", Qt::QueuedConnection));
    // A queued call waits for the event loop, so nothing has run yet. The next line runs events
    // until the count reaches 1 or its time is up.
    EXPECT_EQ(checks, 0);
    QTRY_COMPARE(checks, 1);
}

}  // namespace
