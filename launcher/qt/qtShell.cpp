/*
 * Puts the launcher's interface on Qt: one object owns the application, the splash and the main
 * window, and a second carries requests from other threads to the GUI thread. Messages and
 * questions hold the calling thread until the dialog closes, while close requests, update errors
 * and repaints are queued and return at once. The window's hooks call the caller's actions through
 * a copy that runMessageLoop stores, so the window can be built before those actions exist. The
 * usual order is splash, createMainWindow, showMainWindow, runMessageLoop, destroyMainWindow. When
 * the loop ends, consent questions are closed off, so a thread waiting for an answer gets one.
 */
#include "launcher/qt/qtShell.h"

#include "launcher/app/bannerLoader.h"
#include "launcher/app/diagnosticTools.h"
#include "launcher/app/launchClient.h"
#include "launcher/qt/consentDialog.h"
#include "launcher/qt/bannerButtons.h"
#include "launcher/qt/browserModule.h"
#include "launcher/qt/dialogTemplate.h"
#include "launcher/qt/firewallDialog.h"
#include "launcher/qt/folderDialog.h"
#include "launcher/qt/mainWindow.h"
#include "launcher/qt/posix/restartKeys.h"
#include "launcher/qt/skinPreload.h"

#include "config/configTable.h"
#include "config/launcherSettings.h"
#include "engine/progressState.h"
#include "engine/torrent/torrentSession.h"
#include "kernel/logFile.h"
#include "kernel/logs.h"
#include "platform/process.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>

namespace launcher {

namespace {

// The length is passed along because a view need not end in a null character; the QString holds
// its own copy, so it can outlive the view.
QString qtext(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The application of the process, made when none exists yet. It ends with the shell rather
// than among the static destructors, after which the pooled allocator and the log are gone.
std::unique_ptr<QApplication> makeApplication() {
    // Null means that someone else owns the application: app_ then stays empty and the shell's end
    // leaves that application running.
    if (QCoreApplication::instance() != nullptr)
        return nullptr;
    // QApplication keeps references to argc and argv for as long as it lives, so they must not be
    // locals of this call.
    static int argc = 1;
    static char name[] = "roreravuru";
    static char* argv[] = {name, nullptr};
    auto app = std::make_unique<QApplication>(argc, argv);
    // Otherwise closing a message box or the splash while no other window is visible could make Qt
    // quit; here the main window's windowClosed signal ends the loop.
    app->setQuitOnLastWindowClosed(false);
    return app;
}

// Runs `work` on the GUI thread and waits for it.
template <typename Work>
void onGuiThread(QObject* context, Work work) {
    // On the GUI thread the work is called directly, since a blocking queued call to one's own
    // thread would deadlock. From another thread the caller waits, so the work may capture its
    // locals by reference, but the GUI thread must be processing events for the wait to end.
    if (QThread::currentThread() == context->thread())
        work();
    else
        QMetaObject::invokeMethod(context, work, Qt::BlockingQueuedConnection);
}

class QtUi final : public LauncherUi {
public:
    explicit QtUi(QObject* context) : context_(context) {}

    void setWindow(App::MainWindow* window) { window_ = window; }

    void showMessage(std::u16string_view text, MessageIcon icon, std::u16string_view caption) override {
        const QString body = qtext(text);
        const QString title = caption.empty() ? QStringLiteral("ROReravuru") : qtext(caption);
        onGuiThread(context_, [&] {
            QMessageBox box(icon == MessageIcon::error ? QMessageBox::Critical : QMessageBox::Information,
                            title, body, QMessageBox::Ok);
            box.exec();
        });
    }

    Answer ask(std::string_view, std::u16string_view text, QuestionButtons buttons) override {
        const QString body = qtext(text);
        Answer answer = Answer::no;
        onGuiThread(context_, [&] {
            const bool yesNo = buttons == QuestionButtons::yesNo;
            QMessageBox box(
                QMessageBox::Critical, QStringLiteral("ROReravuru"), body,
                yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Retry | QMessageBox::Cancel);
            const int result = box.exec();
            // Closing the box without choosing counts as the cautious answer: whatever is not Yes
            // becomes no, and whatever is not Retry becomes cancel.
            if (yesNo)
                answer = result == QMessageBox::Yes ? Answer::yes : Answer::no;
            else
                answer = result == QMessageBox::Retry ? Answer::retry : Answer::cancel;
        });
        return answer;
    }

    void showFatal(std::string_view text) override {
        const QString body = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        onGuiThread(context_, [&] {
            QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), body, QMessageBox::Ok);
            box.setWindowFlag(Qt::WindowStaysOnTopHint);
            box.exec();
        });
    }

    void requestClose() override {
        // Stored before the call is queued, so a thread polling closeRequested sees the request at
        // once, even when there is no window to close.
        closeRequested_.store(true);
        QMetaObject::invokeMethod(
            context_,
            [this] {
                if (window_)
                    window_->close();
            },
            Qt::QueuedConnection);
    }

    void postUpdateError(std::u16string text) override {
        // The text is converted into the lambda's own string because the call runs later. The
        // window is tested at that time too, as it may have been destroyed while the call was
        // queued.
        QMetaObject::invokeMethod(
            context_,
            [this, error = qtext(text)] {
                if (window_)
                    window_->addUpdateError(error);
            },
            Qt::QueuedConnection);
    }

    void repaint(uint32_t flags) override {
        // One queued call carries every change made before it runs.
        if (pendingFlags_.fetch_or(flags) != 0)
            return;
        // Reached only by the caller that found no flags pending. If 1 and then 4 arrive before
        // the GUI thread gets here, the first queues the call, the second finds 1 and returns, and
        // the window is synced once with 5.
        QMetaObject::invokeMethod(
            context_,
            [this] {
                // The flags are emptied before the sync, so one raised during it finds 0 and
                // queues a new call instead of being lost. Without a window they are taken and
                // dropped.
                const uint32_t changed = pendingFlags_.exchange(0);
                if (window_)
                    window_->sync(changed);
            },
            Qt::QueuedConnection);
    }

    [[nodiscard]] bool closeRequested() const { return closeRequested_.load(); }

private:
    // Target of the queued calls: its thread is the one they run on, and it must outlive this
    // object's use.
    QObject* context_;
    QPointer<App::MainWindow> window_;
    std::atomic<uint32_t> pendingFlags_{0};
    std::atomic<bool> closeRequested_{false};
};

class QtShell final : public LauncherShell {
public:
    // The thread that constructs the shell becomes the GUI thread, because context_ belongs to the
    // thread it is made on and onGuiThread compares against that.
    QtShell() : app_(makeApplication()), context_(std::make_unique<QObject>()), ui_(context_.get()) {
        // The pictures decode beside the splash and the start-up's network queries; the main
        // window comes only after those. (Qt's plugin loader, which reads the icon, wants the
        // application made first.)
        App::preloadSkinPictures();
    }

    // The widgets are deleted in the body, while app_ still exists, since widgets need a living
    // application. The preload is finished here as well because createMainWindow, which also
    // finishes it, may never have run.
    ~QtShell() override {
        destroyMainWindow();
        delete splash_;
        App::finishSkinPreload();
    }

    LauncherUi& ui() override { return ui_; }

    void showSplash(std::u16string_view text) override {
        // Built at the first call and kept; later calls change the text, centre it again and show
        // it.
        if (splash_ == nullptr)
            splash_ = App::buildDialog(App::splashTemplate(), nullptr);
        if (auto* label = splash_->findChild<QLabel*>(App::controlName(App::dialogIds::splashText)))
            label->setText(qtext(text));
        // Centred on the primary screen, whose origin need not be 0,0: on a screen 1920 wide
        // starting at x 1920, a splash 400 wide goes to 1920 + 760 = 2680.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->geometry();
            splash_->move(area.x() + (area.width() - splash_->width()) / 2,
                          area.y() + (area.height() - splash_->height()) / 2);
        }
        splash_->show();
        // No message loop has to be running during start-up, so the splash is drawn by processing
        // the events here.
        QCoreApplication::processEvents();
    }

    void hideSplash() override {
        if (splash_ != nullptr)
            splash_->hide();
    }

    void createMainWindow(ProgressState& progress) override {
        App::MainWindow::Hooks hooks;
        hooks.openUrl = [](const QString& url) {
            QDesktopServices::openUrl(QUrl(url));
        };
        hooks.pauseDownload = [] {
            (void)pauseTorrentSession();
        };
        hooks.resumeDownload = [] {
            (void)resumeTorrentSession();
        };
        hooks.clientRunning = [] {
            // valid() is asked first so that isRunning() is not called on a handle without a
            // process.
            return clientProcess().valid() && clientProcess().isRunning();
        };
        hooks.showErrorDialogs = launcherSettings().showErrorDialogs;
        // actions_ is read at the click, not now. While it is empty, play reports false and the
        // hooks for saving and the firewall check do nothing.
        hooks.play = [this](int preset) {
            return actions_.play && actions_.play(preset);
        };
        hooks.saveSettings = [this] {
            if (actions_.saveSettings)
                actions_.saveSettings();
        };
        hooks.applyTransferLimits = [] {
            (void)applyTorrentSessionSettings(launcherSettings());
        };
        hooks.checkFirewall = [this] {
            if (actions_.checkFirewall)
                actions_.checkFirewall();
        };
        hooks.loadBrowser = [] {
            return App::loadBrowserModule(std::filesystem::current_path() / "cache" / "launcher");
        };
        hooks.bannerLink = [](int id) {
            return bannerLinks().get(id);
        };
        hooks.runTool = [this](int command) {
            runTool(command);
        };
        window_ = new App::MainWindow(progress, std::move(hooks));
        App::finishSkinPreload();
        // From here on queued calls find a window; a repaint that ran earlier has discarded its
        // flags.
        ui_.setWindow(window_);
        // The banners wait for the loader: their placeholders show and cannot be clicked.
        for (const int id : {leftBannerButton, newsBannerButton})
            if (App::SkinButton* banner = window_->button(id))
                banner->setEnabled(false);
        banners_.setWindow(window_);
    }

    // The tool waits on a thread of its own; the window goes on meanwhile with a busy cursor.
    void runTool(int command) {
        // Made at the first tool and reused until destroyMainWindow, so the data centre address
        // and the log path are those of that first call.
        if (!tools_) {
            ToolContext context;
            context.dataCentre = dataCentreAddress(configTable());
            const std::string log = LogFile::instance().currentName();
            context.logFile = log.empty() ? platform::Path("roreravuru.log") : platform::Path(log);
            // A relative log name is joined to the current folder, so "a.log" in /games becomes
            // /games/a.log. If the folder cannot be determined, the name stays relative.
            if (const auto folder = platform::currentFolder(); folder && context.logFile.is_relative())
                context.logFile = *folder / context.logFile;
            tools_ = std::make_unique<DiagnosticToolRunner>(
                std::move(context), [this](const ToolOutcome& outcome) {
                    // The outcome is captured by value because the queued call can run after the
                    // runner's callback has returned. Queuing also keeps the cursor and the report
                    // on the GUI thread.
                    QMetaObject::invokeMethod(
                        context_.get(),
                        [this, outcome] {
                            // Override cursors stack in Qt, so this takes off one of those set by
                            // runTool and leaves any set for another tool.
                            QGuiApplication::restoreOverrideCursor();
                            reportToolOutcome(ui_, outcome);
                        },
                        Qt::QueuedConnection);
                });
        }
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        // The cast translates nothing: the window's command numbers have to equal the
        // DiagnosticTool values.
        tools_->start(static_cast<DiagnosticTool>(command));
    }

    void showMainWindow() override {
        if (window_ != nullptr)
            window_->showCentred();
    }

    void startBrowserPanes(const BrowserPaneStart& start) override {
        if (window_ != nullptr)
            window_->startBrowserPanes(start);
    }

    int runMessageLoop(const WindowActions& actions) override {
        actions_ = actions;
        // A window closed before this point has already sent windowClosed, so a loop started now
        // would wait for a signal that does not come again.
        if (window_ == nullptr || window_->closed()) {
            endConsentQuestions();
            return 0;
        }
        QEventLoop loop;
        QObject::connect(window_, &App::MainWindow::windowClosed, &loop, &QEventLoop::quit);
        const int code = loop.exec();
        // Emptied before the events processed below, so a late click finds no action to call.
        actions_ = {};
        endConsentQuestions();
        // The shutdown may wait a long time (seeding until the game ends): the window must leave
        // the screen now, not when the next events are processed.
        window_->hide();
        QCoreApplication::processEvents();
        return code;
    }

    bool askFirewallRules(LauncherSettings& settings) override { return App::askFirewallRules(settings); }

    // Can run twice, since the destructor calls it again; the second time it meets null pointers
    // and does nothing.
    void destroyMainWindow() override {
        // Tools still running are stopped; their files are of no use once the window is gone.
        tools_.reset();
        // Both users of the window let go of it before it is deleted, so neither is left with a
        // dangling pointer.
        banners_.setWindow(nullptr);
        ui_.setWindow(nullptr);
        delete window_;
        window_ = nullptr;
    }

    // Asked from the upload thread; the dialog runs on the GUI thread while this one waits.
    std::optional<int> askReportConsent(int sendLog) override {
        // Shared between this call and the queued lambda: the waiting thread may return from get()
        // while set_value is still finishing on the GUI thread, and the promise must survive that.
        auto answer = std::make_shared<std::promise<std::optional<int>>>();
        std::future<std::optional<int>> chosen = answer->get_future();
        {
            // The test and the queuing share one lock. Otherwise endConsentQuestions could close
            // the questions and process its events in between, and a question queued after that
            // would leave this thread waiting.
            const std::lock_guard guard(consentLock_);
            if (consentClosed_)
                return std::nullopt;
            QMetaObject::invokeMethod(
                context_.get(),
                [this, answer, sendLog] {
                    answer->set_value(consentClosed() ? std::nullopt : App::askConsent(sendLog));
                },
                Qt::QueuedConnection);
        }
        // Must not be reached on the GUI thread, which would then wait for a lambda that only it
        // can run.
        return chosen.get();
    }

    [[nodiscard]] App::MainWindow* window() const { return window_; }
    BannerButtons* bannerButtons() override { return window_ != nullptr ? &banners_ : nullptr; }
    // Read from the keyboard state on each pass of the torrent loop, on its thread.
    std::function<bool()> restartKeys() override {
        // The function holds its own reference to the keys, so it stays usable on the torrent
        // thread even after the shell is gone.
        return [keys = restartKeys_] {
            return keys->held();
        };
    }

    FolderChooser folderChooser() override {
        return [](std::u16string_view title, const platform::Path& start) {
            const QString chosen = App::chooseFolder(qtext(title), QString::fromStdString(start.string()));
            return platform::Path(chosen.toStdString());
        };
    }

private:
    // The upload thread is joined after the message loop: a consent question still queued is
    // answered with cancel, and none is queued after this.
    void endConsentQuestions() {
        {
            const std::lock_guard guard(consentLock_);
            consentClosed_ = true;
        }
        // Runs after the lock is released: a queued question calls consentClosed, which takes the
        // same non-recursive mutex on this thread.
        QCoreApplication::processEvents();
    }

    bool consentClosed() {
        const std::lock_guard guard(consentLock_);
        return consentClosed_;
    }

    // Members are destroyed in reverse order, so the application outlives the objects below it,
    // and context_ outlives ui_, which keeps a plain pointer to it.
    std::unique_ptr<QApplication> app_;
    std::unique_ptr<QObject> context_;
    QtUi ui_;
    QDialog* splash_ = nullptr;
    App::MainWindow* window_ = nullptr;
    App::WindowBannerButtons banners_;
    WindowActions actions_;
    std::shared_ptr<App::RestartKeys> restartKeys_ = std::make_shared<App::RestartKeys>();
    // Guards consentClosed_, which the GUI thread sets and the asking thread reads.
    std::mutex consentLock_;
    bool consentClosed_ = false;
    std::unique_ptr<DiagnosticToolRunner> tools_;
};

}  // namespace

std::unique_ptr<LauncherShell> makeQtShell(bool forced) {
    (void)forced;
    // The flag has no influence here; the shell is the same either way.
    return std::make_unique<QtShell>();
}

App::MainWindow* qtMainWindow(LauncherShell& shell) {
    // A shell of another kind gives null as well, so callers need not know which one they hold.
    auto* qt = dynamic_cast<QtShell*>(&shell);
    return qt != nullptr ? qt->window() : nullptr;
}

}  // namespace launcher
