/*
 * Draws the launcher's windows in fixed states and saves each as a PNG, with no launcher process
 * or download involved. Each table entry fills a fresh ProgressState, a MainWindow is built on it
 * and grabbed, and a state with errors gets the error dialog painted over the middle of the
 * picture. The settings dialog follows, with hooks supplying its monitor list. One failed save
 * makes the whole result false, but the remaining pictures are still attempted.
 */
#include "windowStates.h"

#include "launcher/qt/mainWindow.h"
#include "launcher/qt/settingsDialog.h"

#include "config/launcherSettings.h"
#include "config/textTable.h"
#include "engine/clientVersionInfo.h"
#include "engine/progressState.h"

#include <QApplication>
#include <QDialog>
#include <QPainter>
#include <QTest>

#include <memory>

namespace windowbench {

namespace {

using launcher::ProgressState;
using launcher::UpdateState;

// The 64-bit type matters: 2048 * kMiB is 2,147,483,648, one more than a 32-bit int can hold.
constexpr int64_t kMiB = 1 << 20;

// total must not be zero, as it is the divisor. The downloading state passes 120.5 MiB of 2048
// MiB, which gives a fraction of about 0.059.
void transfer(ProgressState& progress, int64_t done, int64_t total, int64_t speed) {
    progress.total.store(total);
    progress.done.store(done);
    progress.downloadSpeed.store(speed);
    progress.setFraction(static_cast<float>(done) / static_cast<float>(total));
}

}  // namespace

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const std::vector<WindowState>& windowStates() {
    static const std::vector<WindowState> states{
        {"downloading",
         [](ProgressState& progress) {
             progress.updateState.store(UpdateState::fullDownload);
             progress.applyPlayControls(false);
             progress.setDownloadLayout(true, 0.0f);
             progress.setStatusTextKey("status_downloading_full_version");
             transfer(progress, 120 * kMiB + kMiB / 2, 2048 * kMiB, 512 * 1024);
         },
         {}},
        {"validating",
         [](ProgressState& progress) {
             progress.updateState.store(UpdateState::dataCheck);
             progress.applyPlayControls(false);
             progress.setStatusTextKey("status_checking_data");
             transfer(progress, 1300 * kMiB, 2048 * kMiB, 0);
         },
         {}},
        {"ready",
         [](ProgressState& progress) {
             progress.playAllowed.store(true);
             progress.readyToPlay.store(true);
             progress.becomeReady(u"");
         },
         {}},
        {"update-errors",
         [](ProgressState& progress) {
             // Unlike the ready state, this one leaves playAllowed as a new ProgressState has it.
             progress.readyToPlay.store(true);
             progress.becomeReady(u"");
         },
         {QStringLiteral("Cannot write data/textures.af: No space left on device"),
          QStringLiteral("Torrent _1.0.1 failed: connection refused by 127.0.0.1:6881")}},
    };
    return states;
}

bool writeScreenshots(const QString& folder) {
    load(textTable());
    (void)launcher::installedVersion().setName("1.0.0");
    bool written = true;
    for (const WindowState& state : windowStates()) {
        ProgressState progress;
        state.setUp(progress);
        // A clock of its own for each state. The hook below captures it by reference, which holds
        // because the window is declared later and so destroyed first.
        int64_t clock = 1000;
        App::MainWindow::Hooks hooks;
        hooks.now = [&clock] {
            return clock;
        };
        App::MainWindow window(progress, std::move(hooks));
        window.sync(launcher::repaintAll);
        window.move(0, 0);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        QImage shot = window.grab().toImage();
        if (!state.errors.isEmpty()) {
            for (const QString& error : state.errors)
                window.addUpdateError(error);
            // Time moves from 1000 to 1006 without a real wait, so the check runs at a later time
            // than the one at which the errors were added.
            clock += 6;
            window.checkUpdateErrors();
            QDialog* dialog = window.updateErrorWindow().dialog();
            QTest::qWait(200);
            const QImage errors = dialog->grab().toImage();
            // The combined picture keeps the main window's size. The dialog is centred, so one
            // larger than the window would get negative offsets and lose its edges.
            QImage both(shot.width(), shot.height(), QImage::Format_ARGB32);
            both.fill(Qt::transparent);
            QPainter painter(&both);
            painter.drawImage(0, 0, shot);
            painter.drawImage((shot.width() - errors.width()) / 2, (shot.height() - errors.height()) / 2,
                              errors);
            // Painting has to end before the image is copied into shot.
            painter.end();
            shot = both;
        }
        // The outline: what lies outside the window is not part of it.
        QImage shaped = shot.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < shaped.height(); ++y)
            for (int x = 0; x < shaped.width(); ++x)
                if (!window.outline().contains(QPoint(x, y)))
                    shaped.setPixel(x, y, 0);
        // save() stands before && so that it runs even after an earlier picture failed.
        written =
            shaped.save(folder + u'/' + QString::fromLatin1(state.name) + QStringLiteral(".png")) && written;
    }
    // The settings dialog as a first opening shows it, on a desktop with one full-HD monitor.
    LauncherSettings settings;
    App::SettingsDialogMemory memory;
    memory.clientConfigFile = folder.toStdString() + "/no-config.txt";
    App::SettingsDialog::Hooks hooks;
    // A single monitor at the origin with three modes, so the picture does not depend on the
    // machine's real screens.
    hooks.monitors = [] {
        return std::vector<App::DisplayMonitor>{{0, 0, 1920, 1080, {{1920, 1080}, {1600, 900}, {1280, 720}}}};
    };
    App::SettingsDialog settingsDialog(settings, memory, std::move(hooks), nullptr);
    settingsDialog.dialog().show();
    (void)QTest::qWaitForWindowExposed(&settingsDialog.dialog());
    QTest::qWait(200);
    written =
        settingsDialog.dialog().grab().toImage().save(folder + QStringLiteral("/settings.png")) && written;
    return written;
}

}  // namespace windowbench
