#pragma once
// The launcher's one top-level window: a frameless face of the background's size whose outline
// is the background's opaque part, the skinned buttons and progress bar, the status, progress,
// version and notice lines, the commands of the buttons and the collected update errors.
// Lives on the GUI thread; other threads reach it only through the shell's LauncherUi.
#include "launcher/app/browserStart.h"
#include "launcher/qt/browserPaneRequest.h"
#include "launcher/qt/image.h"
#include "launcher/qt/progressBarControl.h"
#include "launcher/qt/settingsDialog.h"
#include "launcher/qt/skinButton.h"
#include "launcher/qt/skinFonts.h"
#include "launcher/qt/updateErrorWindow.h"

#include <QRegion>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMenu;
struct LauncherSettings;

namespace launcher {
class ProgressState;
}

namespace App {

class MainWindow final : public QWidget {
    Q_OBJECT
public:
    // What the window asks of the rest of the launcher; every member may be empty.
    struct Hooks {
        // Starts the client with a graphics preset (0: the settings' choice).
        std::function<bool(int preset)> play;
        std::function<void(const QString& url)> openUrl;
        // A banner's link as the banner server sent it.
        std::function<std::string(int bannerId)> bannerLink;
        // The torrent session, when there is one.
        std::function<void()> pauseDownload;
        std::function<void()> resumeDownload;
        // A client started by this launcher runs: update errors are dropped meanwhile.
        std::function<bool()> clientRunning;
        // Runs a troubleshooting tool of the play menu (its command, 10 to 15) without waiting.
        std::function<void(int command)> runTool;
        // Whole seconds since the epoch (the update-error timer's clock).
        std::function<int64_t()> now;
        bool showErrorDialogs = true;
        // The record the settings dialog edits; null: the process's.
        LauncherSettings* settings = nullptr;
        // Writes the settings file now (the settings dialog's consent choice).
        std::function<void()> saveSettings;
        // Gives a running torrent session the transfer limits confirmed in the settings dialog.
        std::function<void()> applyTransferLimits;
        // The firewall rule check that the settings dialog asks for.
        std::function<void()> checkFirewall;
        // The desktop's monitors for the settings dialog; empty: from the display server.
        std::function<std::vector<DisplayMonitor>()> monitors;
        // The browser module's entry point (loaded when called); empty or null: no panes.
        std::function<CreateBrowserPane()> loadBrowser;
    };

    static constexpr int kErrorTimerMilliseconds = 5000;
    static constexpr int64_t kErrorQuietSeconds = 5;

    MainWindow(launcher::ProgressState& progress, Hooks hooks);
    ~MainWindow() override;

    // Null for an id that is not in the layout.
    [[nodiscard]] SkinButton* button(int id) const;
    [[nodiscard]] ProgressBarControl& progressBar() const { return *progressBar_; }
    [[nodiscard]] const QRegion& outline() const { return outline_; }
    [[nodiscard]] UpdateErrorWindow& updateErrorWindow() { return *errorWindow_; }
    [[nodiscard]] const QStringList& pendingErrors() const { return errors_; }
    [[nodiscard]] int selectedTab() const { return selectedTab_; }

    // Brings buttons, bar, cursor and lines up to date with the progress state.
    void sync(uint32_t repaintFlags);
    // A button's command, as a click gives it.
    void command(int id);
    void selectTab(int id);
    // A choice of the play button's menu: 1 and 2 play with a graphics preset, 10 to 15 run a
    // troubleshooting tool.
    void playMenuCommand(int choice);
    // An update error to show after the quiet time; and the timer's check.
    void addUpdateError(const QString& text);
    void checkUpdateErrors();
    // The settings dialog, modally; answers how it ended (SettingsDialog::kAccepted or
    // kCancelled). After OK a running torrent session gets the new limits.
    int openSettings();
    [[nodiscard]] SettingsDialogMemory& settingsMemory() { return settingsMemory_; }

    // The news and patch-notes panes, made once the window has been painted so that loading
    // the engine never delays the first paint.
    void startBrowserPanes(const launcher::BrowserPaneStart& start);
    // Null until made (and for good when the engine could not start).
    [[nodiscard]] QWidget* newsPane() const { return newsPane_; }
    [[nodiscard]] QWidget* patchNotesPane() const { return patchNotesPane_; }

    // Centres the window on the primary screen and shows it.
    void showCentred();
    // The face as paintEvent composes it (without the child controls).
    [[nodiscard]] QImage renderFace() const;
    [[nodiscard]] bool closed() const { return closed_; }

public slots:
    // The settings dialog's firewall check, posted to the window so that the dialog stays open
    // while the check asks and reports: QMetaObject::invokeMethod(window, "checkFirewall",
    // Qt::QueuedConnection).
    void checkFirewall();

signals:
    // The window closed; the message loop ends.
    void windowClosed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void paintFace(QPainter& target) const;
    void showPlayMenu(QPoint globalPosition);
    void open(const QString& url) const;
    void createBrowserPanes();
    [[nodiscard]] int64_t now() const;

    launcher::ProgressState& progress_;
    Hooks hooks_;
    Image background_;
    Image patchNotesBackdrop_;
    QRegion outline_;
    SkinFonts fonts_;
    std::vector<SkinButton*> buttons_;
    ProgressBarControl* progressBar_ = nullptr;
    std::unique_ptr<UpdateErrorWindow> errorWindow_;
    QTimer errorTimer_;
    QStringList errors_;
    SettingsDialogMemory settingsMemory_;
    int64_t lastErrorTime_ = 0;
    int64_t showErrorsAt_ = 0;
    int selectedTab_ = 0;
    bool closed_ = false;
    // A drag where the window manager cannot move the window itself.
    bool dragging_ = false;
    QPoint dragOffset_;
    bool painted_ = false;
    std::optional<launcher::BrowserPaneStart> paneStart_;
    QWidget* newsPane_ = nullptr;
    QWidget* patchNotesPane_ = nullptr;
    // The last composed face and the lines it shows.
    mutable QImage faceCache_;
    mutable QString faceKey_;
};

// A size in MiB (bytes / 2^20) or a rate in KiB/s with one digit after the point, halves
// rounded away from zero; values beyond 10^9 in exponent form.
[[nodiscard]] QString formatOneDecimal(double value);

}  // namespace App
