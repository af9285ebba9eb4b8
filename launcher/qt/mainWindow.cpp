/*
 * Shows the launcher's main window and turns clicks, keys and menu choices into calls on the
 * shared progress state or on optional hooks. State changes come in through sync, which refreshes
 * the parts its flags name; the texts are read from the progress state at paint time and composed
 * into a cached face. The browser panes are created once their start data is there and the first
 * paint is done, whichever comes last. Update errors are collected and handed on by a timer after
 * a quiet time.
 */
#include "launcher/qt/mainWindow.h"

#include "launcher/app/bannerLoader.h"
#include "launcher/qt/controlLayout.h"
#include "launcher/qt/drawSkinText.h"
#include "launcher/qt/loadSkinImage.h"
#include "launcher/qt/skinPreload.h"

#include "config/configTable.h"
#include "config/launcherSettings.h"
#include "config/resourceTable.h"
#include "config/skinResources.h"
#include "config/textTable.h"
#include "engine/clientVersionInfo.h"
#include "engine/progressState.h"
#include "kernel/logs.h"
#include "launcher/app/diagnosticTools.h"

#include <QCloseEvent>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QUrl>
#include <QWindow>

#include <cmath>
#include <cstdio>
#include <ctime>

namespace App {

namespace {

using launcher::ButtonId;
using launcher::UpdateState;

constexpr ResourceId kPatchNotesBackdrop = 105;
constexpr QPoint kPatchNotesAt{369, 169};

// The place of a browser pane in the window and the embedded page that goes with it.
struct PaneLayout {
    QRect rect;
    ResourceId localPage;
};
constexpr PaneLayout kNewsPane{QRect(369, 334, 520, 170), 112};
constexpr PaneLayout kPatchNotesPane{QRect(409, 210, 440, 285), 113};

QString text(std::string_view key) {
    const std::u16string& value = lookup(textTable(), key);
    return QString::fromUtf16(value.data(), static_cast<qsizetype>(value.size()));
}

QString config(std::string_view key) {
    const std::u16string& value = lookup(configTable(), key);
    return QString::fromUtf16(value.data(), static_cast<qsizetype>(value.size()));
}

// Takes over the sizes preloaded at start-up, or reads them from the resource. Each size becomes
// its own pixmap, so Qt can pick a fitting one for each use; without sizes the icon is null.
QIcon loadWindowIcon() {
    std::vector<QImage> sizes;
    if (!takePreloadedIcon(sizes))
        sizes = readIconSizes(kWindowIconResource);
    QIcon icon;
    for (const QImage& image : sizes)
        icon.addPixmap(QPixmap::fromImage(image));
    return icon;
}

// The file "register.url" of the current folder when it can be read in full.
bool readRegisterFile() {
    QFile file(QStringLiteral("register.url"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    // The content is thrown away, as the caller opens the file by its path. A short read counts as
    // failure, while an empty file passes with 0 of 0 bytes.
    return file.read(size).size() == size;
}

// A local page resource as text (UTF-16LE, its byte-order mark dropped); empty when missing.
QString localPage(ResourceId id) {
    std::vector<uint8_t> bytes;
    // A UTF-16 unit takes two bytes, so a shorter resource has no text. An odd last byte is
    // dropped by the division below: 7 bytes give 3 units.
    if (!loadOwnResource(id, bytes) || bytes.size() < 2)
        return {};
    QString page = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data()),
                                      static_cast<qsizetype>(bytes.size() / 2));
    if (page.startsWith(QChar(0xFEFF)))
        page.remove(0, 1);
    return page;
}

}  // namespace

// Rounds to tenths before printing, so halves go away from zero: 0.25 becomes 0.3. Values beyond
// 1e9 in either direction get an exponent, so 2500000000 becomes 2.5e+09 and the text stays short.
QString formatOneDecimal(double value) {
    char out[64];
    if (std::fabs(value) > 1e9) {
        std::snprintf(out, sizeof out, "%.1e", value);
    } else {
        std::snprintf(out, sizeof out, "%.1f", std::round(value * 10.0) / 10.0);
    }
    return QString::fromLatin1(out);
}

MainWindow::MainWindow(launcher::ProgressState& progress, Hooks hooks)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), progress_(progress), hooks_(std::move(hooks)) {
    fonts_ = SkinFonts::load();
    // The background comes first: it supplies the outline and the window's size, and the buttons
    // and the progress bar are built with it.
    loadSkinImage(background_, kWindowBackgroundResource, true, &outline_);
    loadSkinImage(patchNotesBackdrop_, kPatchNotesBackdrop, false);
    setWindowTitle(QStringLiteral("ROReravuru"));
    setWindowIcon(loadWindowIcon());
    setFixedSize(background_.width(), background_.height());
    // paintFace covers the whole window, so Qt need not clear it before a paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // The outline alone: clicks outside it reach the window behind (X11 shape).
    setMask(outline_);

    for (const ControlLayout& layout : kControlLayout) {
        auto* skinButton = new SkinButton(layout, background_, fonts_, this);
        buttons_.push_back(skinButton);
        // The id is copied into the handler, which then does not depend on the loop's reference.
        connect(skinButton, &QAbstractButton::clicked, this, [this, id = layout.id] { command(id); });
        if (layout.id == controlIds::play)
            connect(skinButton, &SkinButton::rightClicked, this, &MainWindow::showPlayMenu);
    }
    progressBar_ = new ProgressBarControl(background_, fonts_, this);

    UpdateErrorWindow::Actions errorActions;
    // This takes the same way as the close button, so closeEvent can still refuse it.
    errorActions.stop = [this] {
        close();
    };
    errorActions.openUrl = [this](const QString& url) {
        open(url);
    };
    errorWindow_ = std::make_unique<UpdateErrorWindow>(this, std::move(errorActions));
    errorTimer_.setInterval(kErrorTimerMilliseconds);
    connect(&errorTimer_, &QTimer::timeout, this, &MainWindow::checkUpdateErrors);
    errorTimer_.start();

    // These two come last because they work on the buttons and the progress bar created above.
    selectTab(controlIds::newsTab);
    sync(launcher::repaintAll);
}

MainWindow::~MainWindow() = default;

// Finds a button by its layout id; null when no button has it.
SkinButton* MainWindow::button(int id) const {
    for (SkinButton* candidate : buttons_)
        if (candidate->layout().id == id)
            return candidate;
    return nullptr;
}

void MainWindow::sync(uint32_t repaintFlags) {
    if ((repaintFlags & launcher::repaintPlayControls) != 0) {
        for (const ButtonId id :
             {ButtonId::close, ButtonId::checkData, ButtonId::play, ButtonId::pause, ButtonId::resume}) {
            // The ButtonId values double as control ids, so one number finds both the widget and
            // its state.
            SkinButton* target = button(static_cast<int>(id));
            const launcher::ButtonState& state = progress_.button(id);
            // The button is repainted only when its enabled state really changes, since sync may
            // be called often with nothing new.
            if (target->isEnabled() != state.enabled.load()) {
                target->setEnabled(state.enabled.load());
                target->update();
            }
            target->setVisible(state.visible.load());
        }
    }
    // The bar also follows the play controls flag, so its fraction is refreshed when only the
    // buttons were announced.
    if ((repaintFlags & (launcher::repaintProgress | launcher::repaintPlayControls)) != 0)
        progressBar_->setFraction(progress_.fraction.load());
    // Any state but ready shows the busy cursor.
    if ((repaintFlags & launcher::repaintCursor) != 0)
        setCursor(progress_.updateState.load() == UpdateState::ready ? Qt::ArrowCursor : Qt::BusyCursor);
    // This only schedules a paint; paintFace then reads the current status and progress itself.
    if ((repaintFlags & (launcher::repaintStatus | launcher::repaintProgress)) != 0)
        update();
}

void MainWindow::open(const QString& url) const {
    if (hooks_.openUrl)
        hooks_.openUrl(url);
}

// Carries out a control's action. Ids arrive from the buttons and from the Enter key; an unknown
// id does nothing, and so does an action whose hook is not set.
void MainWindow::command(int id) {
    switch (id) {
        case controlIds::minimise:
            showMinimized();
            break;
        case controlIds::close:
            close();
            break;
        case controlIds::registration:
            // A readable register.url in the current folder takes precedence over the configured
            // address and is passed on as a file URL.
            if (readRegisterFile())
                open(QUrl::fromLocalFile(QFileInfo(QStringLiteral("register.url")).absoluteFilePath())
                         .toString());
            else
                open(config("register_url"));
            break;
        case controlIds::forum:
            open(config("forum_url"));
            break;
        case controlIds::help:
            open(config("help_url"));
            break;
        case controlIds::website:
            open(config("website_url"));
            break;
        case controlIds::checkData:
            // A check can start from the ready state alone. A click that arrives in another state
            // is ignored.
            if (progress_.updateState.load() != UpdateState::ready)
                break;
            // The change is made in the progress state, not on the widget, which follows at the
            // next sync with the play controls flag.
            progress_.setButtonEnabled(ButtonId::checkData, false);
            progress_.applyPlayControls(false);
            (void)progress_.requestDataCheck();
            break;
        case controlIds::newsTab:
        case controlIds::patchNotesTab:
            selectTab(id);
            break;
        case controlIds::play:
            // Choice 0 is the plain start; the play menu passes 1 or 2 for its own entries.
            if (progress_.updateState.load() == UpdateState::ready && hooks_.play)
                (void)hooks_.play(0);
            break;
        case controlIds::pause:
            // Pause and resume trade visibility in the progress state before the hook is called;
            // the resume case below is the mirror image.
            progress_.setButtonVisible(ButtonId::resume, true);
            progress_.setButtonVisible(ButtonId::pause, false);
            if (hooks_.pauseDownload)
                hooks_.pauseDownload();
            break;
        case controlIds::resume:
            progress_.setButtonVisible(ButtonId::pause, true);
            progress_.setButtonVisible(ButtonId::resume, false);
            if (hooks_.resumeDownload)
                hooks_.resumeDownload();
            break;
        case controlIds::settings:
            (void)openSettings();
            break;
        case controlIds::leftBanner:
        case controlIds::newsBanner:
            if (hooks_.bannerLink) {
                const std::string link = hooks_.bannerLink(id);
                // The banner's link comes from the hook at the moment of the click and is opened
                // only when openableBannerLink accepts it.
                if (launcher::openableBannerLink(link))
                    open(QString::fromUtf8(link.data(), static_cast<qsizetype>(link.size())));
            }
            break;
        default:
            break;
    }
}

// Makes one tab current. Setting the selection on all buttons clears the former tab in the same
// pass. The panes may not exist yet, which is why they are tested for null and why
// createBrowserPanes calls this again.
void MainWindow::selectTab(int id) {
    selectedTab_ = id;
    for (SkinButton* candidate : buttons_)
        (void)candidate->setSelected(candidate->layout().id == id);
    if (SkinButton* banner = button(controlIds::newsBanner))
        banner->setVisible(id == controlIds::newsTab);
    if (newsPane_ != nullptr)
        newsPane_->setVisible(id == controlIds::newsTab);
    if (patchNotesPane_ != nullptr)
        patchNotesPane_->setVisible(id == controlIds::patchNotesTab);
    update();
}

// Stores the start data; creation itself waits for the event loop. Before the first paint nothing
// is scheduled here, because paintEvent does it when it finds the data.
void MainWindow::startBrowserPanes(const launcher::BrowserPaneStart& start) {
    paneStart_ = start;
    if (painted_)
        QTimer::singleShot(0, this, &MainWindow::createBrowserPanes);
}

void MainWindow::createBrowserPanes() {
    // A second call, such as one from a repeated start, ends here once a pane exists.
    if (!paneStart_ || newsPane_ != nullptr || patchNotesPane_ != nullptr)
        return;
    // The browser is loaded only now, so its cost does not delay the first paint. Without a hook
    // or a creator the window simply goes on without panes.
    const CreateBrowserPane create = hooks_.loadBrowser ? hooks_.loadBrowser() : nullptr;
    if (create == nullptr)
        return;
    // Both pages share one suffix, made from a single reading of the clock.
    const std::string suffix = launcher::navigationSuffix(now());
    const auto make = [&](const PaneLayout& layout, const std::string& url) {
        BrowserPaneRequest request;
        request.rect = layout.rect;
        request.localPage = localPage(layout.localPage);
        request.localBase = QUrl(QString::fromStdString(paneStart_->base));
        request.startUrl = QUrl(QString::fromStdString(url + suffix));
        request.openExternally = [this](const QUrl& target) {
            open(target.toString());
        };
        request.log = [](const QString& text) {
            LOG(LL_ERROR, "%s", text.toUtf8().constData());
        };
        return create(this, request);
    };
    newsPane_ = make(kNewsPane, paneStart_->newsUrl);
    patchNotesPane_ = make(kPatchNotesPane, paneStart_->patchNotesUrl);
    // Gives the new panes the visibility of the current tab, which the player may have changed in
    // the meantime.
    selectTab(selectedTab_);
    // The engine draws through OpenGL: Qt re-creates this window's native surface for it once,
    // now, rather than making an OpenGL context before the first paint.
    LOG(LL_INFO, "Browser panes created");
}

// The hook, when set, stands in for the system clock in all the timing here.
int64_t MainWindow::now() const {
    return hooks_.now ? hooks_.now() : static_cast<int64_t>(std::time(nullptr));
}

// Each further error moves the showing time on, so a burst of errors ends up in one list instead
// of several windows.
void MainWindow::addUpdateError(const QString& error) {
    lastErrorTime_ = now();
    showErrorsAt_ = lastErrorTime_ + kErrorQuietSeconds;
    errors_.append(error);
}

void MainWindow::checkUpdateErrors() {
    const int64_t current = now();
    // The list is due at the first tick later than the last error's time plus kErrorQuietSeconds.
    // After it has been handled, showErrorsAt_ is 0 and lies before lastErrorTime_, so the second
    // comparison keeps later ticks idle until addUpdateError sets both again.
    if (!(current > showErrorsAt_ && showErrorsAt_ > lastErrorTime_))
        return;
    lastErrorTime_ = current;
    showErrorsAt_ = 0;
    // While the client runs, or with error dialogs turned off, the errors are only counted in the
    // log. The list is emptied in both cases, so old errors do not turn up in a later window.
    const bool clientRunning = hooks_.clientRunning && hooks_.clientRunning();
    if (hooks_.showErrorDialogs && !clientRunning)
        errorWindow_->show(errors_);
    else
        LOG(LL_INFO, "%d update errors dropped", static_cast<int>(errors_.size()));
    errors_.clear();
}

int MainWindow::openSettings() {
    SettingsDialog::Hooks dialogHooks;
    dialogHooks.monitors = hooks_.monitors;
    dialogHooks.saveSettings = hooks_.saveSettings;
    // Posted, so the check runs from the window's own queue while the dialog stays open.
    dialogHooks.checkFirewall = [this] {
        QMetaObject::invokeMethod(this, &MainWindow::checkFirewall, Qt::QueuedConnection);
    };
    // The settings given by the hooks win over the process-wide ones.
    LauncherSettings& settings = hooks_.settings != nullptr ? *hooks_.settings : launcherSettings();
    SettingsDialog dialog(settings, settingsMemory_, std::move(dialogHooks), this);
    // The dialog runs modally and is gone when this method returns; the transfer limits are
    // applied only after it was accepted.
    const int result = dialog.exec();
    if (result == SettingsDialog::kAccepted && hooks_.applyTransferLimits)
        hooks_.applyTransferLimits();
    return result;
}

void MainWindow::checkFirewall() {
    if (hooks_.checkFirewall)
        hooks_.checkFirewall();
    else
        LOG(LL_INFO, "Firewall check requested; no firewall support in this launcher");
}

void MainWindow::showPlayMenu(QPoint globalPosition) {
    QMenu menu(this);
    menu.addAction(text("play_with_min_graphics"))->setData(1);
    menu.addAction(text("play_with_def_graphics"))->setData(2);
    menu.addSeparator();
    QMenu* troubleshoot = menu.addMenu(text("play_troubleshoot"));
    // The tools get consecutive numbers from firstDiagnosticCommand on, in the order of the keys
    // below. That order is part of the meaning: moving a key would make its entry run another
    // tool.
    int tool = launcher::firstDiagnosticCommand;
    for (const char* key :
         {"play_troubleshoot_dxdiag", "play_troubleshoot_sysinfo", "play_troubleshoot_netstat",
          "play_troubleshoot_launcher", "play_troubleshoot_dctracert", "play_troubleshoot_dcping"})
        troubleshoot->addAction(text(key))->setData(tool++);
    // Blocks until the menu closes; null means that it was dismissed without a choice.
    const QAction* chosen = menu.exec(globalPosition);
    if (chosen == nullptr)
        return;
    playMenuCommand(chosen->data().toInt());
}

// Takes the number stored with a menu entry: 1 and 2 start the client with that choice, the
// diagnostic range goes to the tool hook. A number in neither range does nothing.
void MainWindow::playMenuCommand(int choice) {
    if ((choice == 1 || choice == 2) && hooks_.play)
        (void)hooks_.play(choice);
    else if (choice >= launcher::firstDiagnosticCommand && choice <= launcher::lastDiagnosticCommand &&
             hooks_.runTool)
        hooks_.runTool(choice);
}

void MainWindow::showCentred() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The window's size is fixed in the constructor, so it can be centred before it is shown.
        // The screen's origin is added for a primary screen that does not start at (0, 0).
        const QRect area = screen->geometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
    show();
    raise();
    activateWindow();
}

// Works out the three changing lines of text first, then redraws the cached face only when they or
// the tab differ from last time, and finally copies that face to the target.
void MainWindow::paintFace(QPainter& target) const {
    const std::u16string status16 = progress_.statusText();
    const QString status = QString::fromUtf16(status16.data(), qsizetype(status16.size()));
    QString progressLine;
    const int64_t total = progress_.total.load();
    // Without a transfer the progress line stays empty and is not drawn.
    if (total != launcher::ProgressState::noTransfer) {
        // Bytes are shown in units of 1048576, so 5767168 bytes read as 5.5.
        const QString down = formatOneDecimal(static_cast<double>(progress_.done.load()) / 1048576.0);
        const QString all = formatOneDecimal(static_cast<double>(total) / 1048576.0);
        // A speed above zero marks a download. At zero the same two amounts are labelled as
        // validated and no speed is added. The speed is divided by 1024, so 1536 reads as 1.5.
        const int64_t speed = progress_.downloadSpeed.load();
        progressLine = text(speed > 0 ? "downloaded" : "validated");
        progressLine.replace(QStringLiteral("<down>"), down).replace(QStringLiteral("<total>"), all);
        if (speed > 0)
            progressLine += text("download_speed")
                                .replace(QStringLiteral("<speed>"),
                                         formatOneDecimal(static_cast<double>(speed) / 1024.0));
    }
    const std::string_view version = launcher::installedVersion().nameView();
    const QString versionLine =
        version.empty() ? QString()
                        : text("game_version") + u' ' +
                              QString::fromUtf8(version.data(), static_cast<qsizetype>(version.size()));

    // Text drawing dominates a paint; an expose with the same lines only copies the last face.
    const QString key =
        QString::number(selectedTab_) + u'\n' + status + u'\n' + progressLine + u'\n' + versionLine;
    // Whatever else the face is made to show must also go into the key, or a change of it would
    // leave the old picture standing. The window's size can be left out because it is fixed.
    if (faceCache_.isNull() || key != faceKey_) {
        faceKey_ = key;
        faceCache_ = QImage(width(), height(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&faceCache_);
        drawImage(background_, painter, 0, 0);
        // The backdrop lies over the background, so it must be drawn after it and before the
        // texts.
        if (selectedTab_ == controlIds::patchNotesTab)
            drawImage(patchNotesBackdrop_, painter, kPatchNotesAt.x(), kPatchNotesAt.y());
        drawSkinText(painter, fonts_.fontRegular11, status, QRectF(77, 544, 500, 14), 0xFFB3B391, 0.7f,
                     TextAlign::near);
        // This line and the version line share a row from opposite ends: it ends at x 74 + 571 =
        // 645, while the version starts at x 74.
        if (!progressLine.isEmpty())
            drawSkinText(painter, fonts_.fontBold12, progressLine, QRectF(74, 590, 571, 16), 0xFFBE8C4B, 0.7f,
                         TextAlign::far);
        if (!versionLine.isEmpty())
            drawSkinText(painter, fonts_.fontRegular11, versionLine, QRectF(74, 588, 631, 14), 0xFF7D7D7D,
                         0.5f, TextAlign::near);
        drawSkinText(painter, fonts_.fontRegular11, text("copyright_text"), QRectF(245, 615, 400, 25),
                     0xFF474747, 0.7f, TextAlign::near);
    }
    // The composed face is the off-screen picture: one copy to the target.
    const QPainter::CompositionMode previous = target.compositionMode();
    // Source mode replaces the target's pixels, alpha included, instead of blending with what was
    // there.
    target.setCompositionMode(QPainter::CompositionMode_Source);
    target.drawImage(0, 0, faceCache_);
    target.setCompositionMode(previous);
}

// Draws the same face as a paint event, but into an image. Buttons, the progress bar and the panes
// are child widgets and do not appear in it.
QImage MainWindow::renderFace() const {
    QImage out(size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    paintFace(painter);
    return out;
}

void MainWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintFace(painter);
    // Only the first paint passes here. If the start data is not there yet, startBrowserPanes
    // finds painted_ set and schedules the creation itself.
    if (!painted_) {
        painted_ = true;
        // After this paint has reached the screen.
        if (paneStart_)
            QTimer::singleShot(0, this, &MainWindow::createBrowserPanes);
    }
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // The window manager moves the window; without one the window follows the pointer itself.
    QWindow* window = windowHandle();
    // When the system takes over the move, dragging_ stays false and mouseMoveEvent leaves the
    // position alone.
    if (window != nullptr && window->startSystemMove())
        return;
    dragging_ = true;
    // The distance from the window's corner to the pointer stays constant during the drag. Pressed
    // at (500, 300) on a window at (400, 250) it is (100, 50), so a pointer at (510, 300) puts the
    // window at (410, 250).
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_)
        move(event->globalPosition().toPoint() - dragOffset_);
    QWidget::mouseMoveEvent(event);
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event) {
    // The release of any button ends the drag.
    dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter acts as a click on play and respects its enabled state. The key is used up even
        // while play is disabled, so it does not reach the base class.
        if (button(controlIds::play)->isEnabled())
            command(controlIds::play);
        return;
    }
    QWidget::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The close button's state decides over each close request that arrives here, including the
    // error window's stop action and one from the window manager.
    if (!progress_.button(ButtonId::close).enabled.load()) {
        event->ignore();
        return;
    }
    event->accept();
    // The error window is hidden along with this one, so it does not stay behind on the screen.
    if (errorWindow_->dialog() != nullptr)
        errorWindow_->dialog()->hide();
    // Set before the signal, so a slot called directly by it already finds the window marked as
    // closed.
    closed_ = true;
    emit windowClosed();
}

}  // namespace App
