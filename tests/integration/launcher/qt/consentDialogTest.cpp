// Dialog 124 on a real display: what it opens with, what each way of closing it answers, and
// the windowed shell's question from the upload thread.
#include "launcher/qt/consentDialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "launcher/qt/qtShell.h"

namespace {

namespace ids = App::dialogIds;

// Opens the consent dialog for each stored choice, presses its controls with simulated mouse
// clicks and compares the answers. Asking blocks in a modal loop, so a test first arms a polling
// timer that will act on the dialog, then asks. The last test asks from a second thread while the
// GUI thread keeps its events running, and asks again once the message loop has ended. Controls
// are found by the object name made from their id.
QAbstractButton* control(QWidget& dialog, int id) {
    return dialog.findChild<QAbstractButton*>(App::controlName(id));
}

// Plays `act` on the modal dialog once it is up.
void whenModalShows(std::function<void(QWidget&)> act) {
    // On the heap because it outlives this function: it fires inside the dialog's own event loop,
    // every 20 ms until a modal widget is up.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            // Stopped before `act`, which may run events itself; a second tick would then play the
            // clicks twice.
            timer->stop();
            timer->deleteLater();
            act(*dialog);
        }
    });
    timer->start(20);
}

TEST(ConsentDialog, OpensTopmostCentredWithTheCurrentChoiceChecked) {
    // The stored values do not follow the order of the buttons: 0 checks "only now", 1 "always"
    // and 2 "never".
    const std::pair<int, int> cases[] = {
        {0, ids::consentOnlyNow}, {1, ids::consentAlways}, {2, ids::consentNever}};
    for (const auto& [sendLog, checked] : cases) {
        SCOPED_TRACE(sendLog);
        const std::unique_ptr<QDialog> dialog(App::buildConsentDialog(sendLog));
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        // Goes through the three buttons, so a second one left checked would fail too.
        for (const int radio : {ids::consentAlways, ids::consentOnlyNow, ids::consentNever})
            EXPECT_EQ(control(*dialog, radio)->isChecked(), radio == checked) << radio;
        EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Velmora"));
        const QPoint centre = QGuiApplication::primaryScreen()->geometry().center();
        // Two pixels of slack for the rounding of odd sizes.
        EXPECT_LE((dialog->geometry().center() - centre).manhattanLength(), 2);
    }
}

TEST(ConsentDialog, OkAnswersTheCheckedChoiceAndClosingAnswersNothing) {
    struct Case {
        int sendLog;
        int click;  // 0: none, OK as it opened
        bool ok;
        // Empty when the dialog was closed without OK, even if another choice had been clicked:
        // the row {0, never, false} expects nothing and not 2.
        std::optional<int> answer;
    };
    const Case cases[] = {
        {0, ids::consentAlways, true, 1},
        {2, ids::consentOnlyNow, true, 0},
        {1, ids::consentNever, true, 2},
        {1, 0, true, 1},
        {0, ids::consentNever, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sendLog << " " << c.click << " " << c.ok);
        // Must be armed before `askConsent`, which does not return until the dialog has been
        // closed.
        whenModalShows([c](QWidget& dialog) {
            // On the indicator: a radio button takes clicks on its indicator and text only.
            if (QAbstractButton* radio = c.click != 0 ? control(dialog, c.click) : nullptr)
                QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(6, radio->height() / 2));
            if (c.ok)
                QTest::mouseClick(control(dialog, ids::consentOk), Qt::LeftButton);
            else
                dialog.close();
        });
        EXPECT_EQ(App::askConsent(c.sendLog), c.answer);
    }
}

TEST(ConsentDialog, TheShellAsksOnTheGuiThreadUntilItsLoopHasEnded) {
    const std::unique_ptr<launcher::LauncherShell> shell = launcher::makeQtShell(false);
    std::optional<int> answer;
    // Atomic because this thread polls it while the other one sets it. `answer` itself is read
    // only after the join.
    std::atomic<bool> answered{false};
    whenModalShows([](QWidget& dialog) {
        QAbstractButton* never = control(dialog, ids::consentNever);
        QTest::mouseClick(never, Qt::LeftButton, {}, QPoint(6, never->height() / 2));
        QTest::mouseClick(control(dialog, ids::consentOk), Qt::LeftButton);
    });
    std::thread upload([&] {
        answer = shell->askReportConsent(0);
        answered = true;
    });
    // The dialog belongs to this thread, so its events must run while the other thread waits;
    // joining straight away would block both. The limit is 500 rounds of 10 ms, about 5 s.
    for (int i = 0; i < 500 && !answered; ++i)
        QTest::qWait(10);
    upload.join();
    EXPECT_EQ(answer, 2);

    // After the message loop nobody is asked, so the upload thread cannot hold the exit.
    (void)shell->runMessageLoop({});
    std::thread late([&] { answer = shell->askReportConsent(0); });
    // No events run here during the join, so the call has to come back by itself, without the GUI
    // thread's help.
    late.join();
    EXPECT_EQ(answer, std::nullopt);
}

}  // namespace
