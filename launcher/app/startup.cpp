#include "launcher/app/startup.h"

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <future>
#include <optional>

#include "archive/fileMd5.h"
#include "archive/tableOfContents.h"
#include "config/configTable.h"
#include "config/launcherSettings.h"
#include "config/textEncoding.h"
#include "config/textTable.h"
#include "contract/exitCodes.h"
#include "contract/launcherFiles.h"
#include "engine/checksumAnswer.h"
#include "engine/clientVersionInfo.h"
#include "engine/dataCheck.h"
#include "engine/engineContext.h"
#include "engine/launchArguments.h"
#include "engine/messageBox.h"
#include "engine/patchFolder.h"
#include "engine/patchJournal.h"
#include "engine/progressState.h"
#include "engine/releaseVerification.h"
#include "engine/selfUpdate.h"
#include "engine/torrent/torrentSession.h"
#include "engine/updateInfo.h"
#include "engine/workingThread.h"
#include "http/httpconn.h"
#include "kernel/logs.h"
#include "kernel/poolAllocator.h"
#include "launcher/app/bannerLoader.h"
#include "launcher/app/browserStart.h"
#include "launcher/app/elevationPolicy.h"
#include "launcher/app/forcedMode.h"
#include "launcher/app/initLog.h"
#include "launcher/app/installFolder.h"
#include "launcher/app/instanceGuard.h"
#include "launcher/app/internetProbe.h"
#include "launcher/app/launchClient.h"
#include "launcher/app/runAsAdmin.h"
#include "launcher/app/sendLogsThread.h"
#include "launcher/firewall/firewallFlow.h"
#include "launcher/firewall/linux/nftablesFirewall.h"
#include "platform/namedMutex.h"
#include "platform/process.h"
#include "platform/systemThread.h"
#include "servlib/library.h"

namespace launcher {

namespace launcherExit = contract::launcherExit;

namespace {

// The allocator's thread-safe mode, before any other thread exists.
constexpr int allocatorKindLocked = 3;
constexpr int allocatorModeLocked = 3;

constexpr std::string_view helpSwitch = "--help";
constexpr std::string_view errorSwitchPage = "custom/all.html";
// Only the start of the page is looked at for the switch.
constexpr std::size_t errorSwitchPageBytes = 128;

void setState(ProgressState& progress, UpdateState state) {
    progress.updateState.store(state);
}

// A folder as the firewall takes it: ending in a separator.
std::u16string folderText(const platform::Path& folder) {
    std::u16string text = toUtf16(folder.string());
    if (text.empty() || text.back() != u'/')
        text += u'/';
    return text;
}

platform::Path versionFilePath(const platform::Path& root) {
    return root / contract::versionFileName;
}

// The whole game is downloaded again; the old table of contents describes nothing useful.
void fullDownloadOutcome(const VersionDecision& decision) {
    (void)platform::deleteFile(decision.root / kTocFileName);
    setState(decision.progress, UpdateState::fullDownload);
}

// "latest.version" becomes the installed version and the whole game is downloaded.
bool latestVersionOutcome(VersionDecision& decision) {
    ClientVersionInfo& installed = installedVersion();
    HttpConnection connection(decision.server.baseAddress, decision.server.proxy);
    if (queryLatestVersion(connection, decision.server.baseAddress, true, installed) !=
        UpdateInfoResult::found) {
        reportServerUnreachable(decision.ui, decision.server.proxy);
        return false;
    }
    if (!writeVersionFile(installed, versionFilePath(decision.root))) {
        reportError(decision.ui, "error_write_error");
        return false;
    }
    fullDownloadOutcome(decision);
    return true;
}

// The installed version compared with the server's answer about it.
bool compareWithServer(VersionDecision& decision) {
    ClientVersionInfo& installed = installedVersion();
    ClientVersionInfo& server = serverVersion();
    HttpConnection connection(decision.server.baseAddress, decision.server.proxy);
    switch (queryUpdateInfo(connection, decision.server.baseAddress, installed.nameView(), true, server)) {
        case UpdateInfoResult::found:
            break;
        case UpdateInfoResult::unknown:
            return latestVersionOutcome(decision);
        case UpdateInfoResult::requestFailed:
        case UpdateInfoResult::unparsable:
            reportServerUnreachable(decision.ui, decision.server.proxy);
            return false;
    }
    if (server.digest == installed.digest) {
        DataCheckContext check{decision.root,      installed.digest,           decision.progress,
                               decision.gameFiles, decision.compareCompanions, decision.server,
                               companionFiles()};
        if (checkData(false, check)) {
            setState(decision.progress,
                     server.hasName() ? UpdateState::gatherAndDownload : UpdateState::ready);
            return true;
        }
        fullDownloadOutcome(decision);
        return true;
    }
    installed.digest = server.digest;
    if (!writeVersionFile(installed, versionFilePath(decision.root))) {
        reportError(decision.ui, "error_write_error");
        return false;
    }
    fullDownloadOutcome(decision);
    return true;
}

std::int64_t unixSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A phase's verdict: nothing to go on, or the exit code the run ends with.
using Verdict = std::optional<int>;
constexpr Verdict goOn = std::nullopt;

// One run of the launcher, phase by phase in the fixed start-up and shutdown order.
class LauncherRun {
public:
    LauncherRun(int argc, const char* const* argv) { arguments_.assign(argc, argv); }
    LauncherRun(const LauncherRun&) = delete;
    LauncherRun& operator=(const LauncherRun&) = delete;
    // The shell goes with the run; nothing may reach its user interface afterwards.
    ~LauncherRun() { progress_.setUi(nullptr); }

    int run(const ShellFactory& makeShell) {
        readCommandLine();
        startOwnDigest();
        startLogUnlessRefused();
        loadTablesAndShowSplash(makeShell);
        readErrorDialogSwitch();
        for (Verdict (LauncherRun::*phase)() :
             {&LauncherRun::settleInstallationFolder, &LauncherRun::restartWithRightsIfNeeded,
              &LauncherRun::enforceSingleInstance, &LauncherRun::checkLauncherChecksum,
              &LauncherRun::decideStartState}) {
            if (const Verdict verdict = (this->*phase)())
                return *verdict;
        }
        servlib::setUp();
        loadSettings(settings_, root_ / kSettingsFileName);
        if (forced_)
            return runForcedUpdate(engine(), workerOptions_, *ui_, serverAnswered_);
        if (const Verdict verdict = setUpFirewall())
            return *verdict;
        const int quitCode = runWindow();
        shutDown();
        return quitCode;
    }

private:
    // The arguments, the folder as given, the switches.
    void readCommandLine() {
        if (arguments_.size() > 0) {
            const std::string folder = folderOfArgument(arguments_[0]);
            if (!folder.empty())
                (void)platform::setCurrentFolder(folder);
        }
        detected_ = detectSwitches(arguments_);
        progress_.startedByUpdater.store(detected_.startedByUpdater);
        forced_ = arguments_.has(switches::forceUpdate) && !arguments_.has(switches::kvpid);
    }

    // The launcher's own executable is hashed on a helper thread from the start, beside the set-up
    // of the window system and the first queries; the checksum phase only waits for the result.
    void startOwnDigest() {
        if (arguments_.has(switches::ar) || arguments_.has(switches::ignoreLauncherUpdate))
            return;
        try {
            ownDigest_ = std::async(std::launch::async, []() -> std::optional<Md5Digest> {
                const auto own = platform::ownExecutablePath();
                return own ? md5OfFile(*own) : std::nullopt;
            });
        } catch (const std::system_error&) {
            // No thread: the checksum phase hashes the file itself.
        }
    }

    // Starting the log empties it, so a launcher that the running one will refuse takes the
    // guard first and leaves the log alone. The forced mode leaves no log: it may run beside a
    // launcher whose log must survive.
    void startLogUnlessRefused() {
        guardClaim_ = guard_.create(mutexNames::guard);
        if (!arguments_.has(switches::forceUpdate) && guardClaim_ != platform::MutexCreate::AlreadyExists)
            initLog(detected_.logRequested);
        LOG(LL_DEBUG, "cmdline: %s", arguments_.joinArguments().c_str());
    }

    void loadTablesAndShowSplash(const ShellFactory& makeShell) {
        load(configTable());
        loadReleaseKeys(configTable(), releaseKeys());
        const BaseAddresses bases = readBaseAddresses(configTable());
        const std::string proxy = proxyArgument(arguments_);
        updates_ = UpdateServer{bases.update, proxy};
        torrents_ = UpdateServer{bases.torrent, proxy};
        load(textTable());
        shell_ = makeShell(forced_);
        ui_ = &shell_->ui();
        progress_.setUi(ui_);
        shell_->showSplash(lookup(textTable(), "startup_text"));
        LOG(LL_EMERGENCE, "Base update from: %s", updates_.baseAddress.c_str());
        LOG(LL_EMERGENCE, "Base news: %s", utf16ToUtf8(lookup(textTable(), "toolbar_news")).c_str());
    }

    // "/noerror" on the command line or at the start of "custom/all.html" switches the
    // update-error window off; the page does so for every player at once.
    void readErrorDialogSwitch() {
        settings_.showErrorDialogs = !arguments_.has(switches::noError) && !serverSilencesErrors();
    }

    bool serverSilencesErrors() const {
        HttpConnection connection(updates_.baseAddress, updates_.proxy);
        const std::int32_t length =
            connection.query(updates_.baseAddress, errorSwitchPage, std::string_view{}, true);
        if (length < 1)
            return false;
        std::vector<std::uint8_t> head(
            std::min<std::size_t>(static_cast<std::size_t>(length), errorSwitchPageBytes));
        if (!connection.receiveAll(head))
            return false;
        const std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
        return text.find(switches::noError) != std::string_view::npos;
    }

    // From here on the installation folder is the executable's folder.
    Verdict settleInstallationFolder() {
        auto own = platform::ownExecutablePath();
        if (!own) {
            LOG(LL_ERROR, "Cannot find the launcher's own executable (error code %i)", own.error());
            return launcherExit::reported;
        }
        ownPath_ = *own;
        LOG(LL_EMERGENCE, "Current executable filepath: %s", ownPath_.string().c_str());
        root_ = ownPath_.parent_path();
        if (platform::setCurrentFolder(root_)) {
            LOG(LL_EMERGENCE, "Change folder to: %s", root_.string().c_str());
        } else {
            LOG(LL_ERROR, "Change folder to: '%s' failed with error code", root_.string().c_str());
        }
        return goOn;
    }

    // An elevated launcher (it carries "/bypassadmin") does not ask again, so a folder that even
    // raised rights cannot write does not restart the launcher for ever.
    Verdict restartWithRightsIfNeeded() {
        LOG(LL_EMERGENCE, "Checking admin requirements");
        const bool writable = checkRights(root_);
        if (!writable && arguments_.has(switches::bypassAdmin)) {
            LOG(LL_ERROR, "The folder is not writable with raised rights either");
            return goOn;
        }
        if (writable && !arguments_.has(switches::admin)) {
            LOG(LL_EMERGENCE, "No admin rights are required");
            // Raised by an earlier restart: the rights to install the polkit action are here now.
            if (arguments_.has(switches::bypassAdmin))
                (void)installElevationPolicy(ownPath_);
            return goOn;
        }
        LOG(LL_EMERGENCE, "Restart as admin");
        // The raised launcher takes the guard itself.
        guard_.release();
        RunAsAdminOptions elevation;
        if (!writable)
            elevation.unwritableFolder = root_;
        const bool restarted = runAsAdmin(
            switchesOf(arguments_.joinArguments()), *ui_, [this] { shell_->hideSplash(); }, elevation);
        return restarted ? launcherExit::ok : launcherExit::elevationFailed;
    }

    Verdict enforceSingleInstance() {
        if (!acceptInstanceClaim(guardClaim_, guard_, *ui_))
            return launcherExit::reported;
        // A launcher killed while replacing a file leaves its hidden temporary sibling behind;
        // under the guard no other launcher writes here, so what is left is garbage.
        if (const std::size_t removed = platform::removeStaleTemporaries(root_))
            LOG(LL_EMERGENCE, "Removed %zu unfinished temporary files", removed);
        if (!finishSelfUpdate(ownPath_, *ui_))
            return launcherExit::reported;
        return goOn;
    }

    // The launcher checksum, and the connectivity decision that follows a failed query. The
    // maintenance form comes in the checksum's place, so the one answer is read for both.
    Verdict checkLauncherChecksum() {
        if (arguments_.has(switches::ar) || arguments_.has(switches::ignoreLauncherUpdate))
            return goOn;
        long httpCode = 0;
        const std::optional<std::string> answer = fetchLauncherChecksum(updates_, httpCode);
        std::int64_t since = 0;
        if (answer && parseMaintenanceAnswer(*answer, since)) {
            LOG(LL_EMERGENCE, "Answer: %s", answer->c_str());
            showError(*ui_, "error_server_updating",
                      {{u"<minutes>", decimalText(maintenanceMinutes(since, unixSeconds()))}});
            return launcherExit::ok;
        }
        if (answer && acceptLauncherDigest(*answer, progress_) == launcherDigestReceived)
            return compareOwnExecutable();
        return continueWithoutServer();
    }

    Verdict compareOwnExecutable() {
        std::optional<Md5Digest> digest;
        if (ownDigest_.valid())
            digest = ownDigest_.get();
        // A pending self-update renamed the file since the helper looked for it.
        if (!digest)
            digest = md5OfFile(ownPath_);
        if (!digest) {
            showFatal(*ui_, "Check roreravuru.exe md5 error");
            return launcherExit::reported;
        }
        if (*digest != expectedLauncherDigest())
            setState(progress_, UpdateState::selfUpdate);
        return goOn;
    }

    // The server did not answer: an installed version is played as it is.
    Verdict continueWithoutServer() {
        if (!internetAvailable({}, updates_.proxy)) {
            reportError(*ui_, "error_noinet");
            return launcherExit::reported;
        }
        ClientVersionInfo installed;
        if (!readVersionFile(installed)) {
            reportError(*ui_, "error_connect");
            return launcherExit::reported;
        }
        showError(*ui_, "error_connect_continue");
        serverAnswered_ = false;
        setState(progress_, UpdateState::ready);
        return goOn;
    }

    // The installed version files, the journal and the server's answers fix the state the
    // worker starts in. (COM is a Windows matter.)
    Verdict decideStartState() {
        const platform::Path oldName = root_ / contract::versionFileInTorrent;
        if (platform::fileExists(oldName) && !platform::fileExists(versionFilePath(root_)))
            (void)platform::moveFile(oldName, versionFilePath(root_), false);

        VersionDecision decision{
            root_,
            updates_,
            progress_,
            *ui_,
            pendingJournal_,
            gameFiles(),
            !arguments_.has(switches::ignoreFilesUpdate) && !arguments_.has(switches::arf),
            shell_->folderChooser(),
            ownPath_};
        if (!decideUpdateState(decision))
            return launcherExit::reported;
        if (decision.root != root_) {
            // Installed elsewhere: the run goes on from the moved launcher.
            root_ = decision.root;
            ownPath_ = root_ / contract::launcherFileName;
            LOG(LL_EMERGENCE, "Current executable filepath: %s", ownPath_.string().c_str());
        }
        workerOptions_.pendingJournal = std::move(pendingJournal_);
        workerOptions_.guardMutex = &guard_;
        workerOptions_.companionFiles = companionFiles();
        return goOn;
    }

    // Not on "/nofirewall", nor before a self-update: the new launcher does it.
    Verdict setUpFirewall() {
        if (arguments_.has(switches::noFirewall) || progress_.updateState.load() == UpdateState::selfUpdate)
            return goOn;
        const std::u16string folder = folderText(root_);
        const std::unique_ptr<firewall::FirewallSystem> system = firewall::makeSystemFirewall(folder);
        firewall::FirewallFlow flow = firewallFlow(*system, [this] { shell_->hideSplash(); });
        if (firewall::runStartupFirewallStep(flow, folder, arguments_.has(switches::firewall)) ==
            firewall::StartupFirewallOutcome::restartedRaised)
            return launcherExit::ok;
        return goOn;
    }

    // The settings dialog's check, for the installation in the current folder.
    void checkFirewall() {
        if (arguments_.has(switches::noFirewall))
            return;
        const std::u16string folder = folderText(platform::currentFolder().valueOr(root_));
        const std::unique_ptr<firewall::FirewallSystem> system = firewall::makeSystemFirewall(folder);
        firewall::FirewallFlow flow = firewallFlow(*system, {});
        firewall::setFirewallRules(flow, folder);
    }

    firewall::FirewallFlow firewallFlow(firewall::FirewallSystem& system, std::function<void()> hideSplash) {
        firewall::FirewallFlow flow(system, *ui_, settings_);
        flow.arguments = arguments_.joinArguments();
        flow.bypassAdmin = arguments_.has(switches::bypassAdmin);
        flow.askToAddRules = [this] {
            return shell_->askFirewallRules(settings_);
        };
        flow.saveSettings = [this] {
            saveSettingsFile();
        };
        flow.releaseGuard = [this] {
            guard_.release();
        };
        flow.reclaimGuard = [this] {
            (void)guard_.create(mutexNames::guard);
        };
        flow.restartRaised = [this, hideSplash = std::move(hideSplash)](std::string_view switches) {
            return runAsAdmin(switches, *ui_, hideSplash);
        };
        return flow;
    }

    void saveSettingsFile() {
        if (!saveSettings(settings_, root_ / kSettingsFileName))
            LOG(LL_ERROR, "Cannot save the settings");
    }

    // The window over the running worker, until the player closes it.
    int runWindow() {
        startReportUpload();
        shell_->createMainWindow(progress_);
        engine().restartKeysHeld = shell_->restartKeys();
        const bool ready = progress_.updateState.load() == UpdateState::ready;
        progress_.readyToPlay.store(ready);
        progress_.applyPlayControls(ready);
        if (BannerButtons* banners = shell_->bannerButtons()) {
            bannerLoad_.emplace(BannerLoad{utf16ToUtf8(lookup(configTable(), configKeys::bannersAddress)),
                                           updates_.proxy, root_, progress_.shutdownRequested, *banners,
                                           bannerLinks()});
            bannerThread_ = platform::SystemThread([this] { (void)LoadBannerThread(*bannerLoad_); });
        }
        shell_->hideSplash();
        shell_->showMainWindow();
        // The panes' engine is loaded only after the first paint.
        if (const std::optional<BrowserPaneStart> panes = browserPaneStart(arguments_, configTable(), root_))
            shell_->startBrowserPanes(*panes);

        worker_ = platform::SystemThread([this] { (void)WorkingThread(engine(), workerOptions_); });
        (void)platform::deleteFile(root_ / contract::oldLauncherFileName);

        WindowActions actions;
        actions.play = [this](int preset) {
            if (preset != 0)
                settings_.graphicsPreset = preset;
            const bool started = launchClient(settings_, arguments_, *ui_);
            if (started)
                ui_->requestClose();
            return started;
        };
        actions.saveSettings = [this] {
            saveSettingsFile();
        };
        actions.checkFirewall = [this] {
            checkFirewall();
        };
        return shell_->runMessageLoop(actions);
    }

    // The crash reports of earlier runs go out beside the window; the window never waits for them.
    void startReportUpload() {
        LauncherShell* shell = shell_.get();
        reportUpload_.emplace(SendLogsContext{root_, lookupNarrow(configTable(), configKeys::reportServer),
                                              settings_.sendLog, [shell](int sendLog) {
                                                  return shell->askReportConsent(sendLog);
                                              }});
        sendLogs_ = platform::SystemThread([this] { (void)SendLogsThread(*reportUpload_); });
    }

    void shutDown() {
        // The file keeps the player's limit; seeding beside the game takes less.
        saveSettingsFile();
        settings_.connectionsLimit = seedingConnectionsLimit(settings_.connectionsLimit);
        seedWhileClientRuns(ClientSeeding{torrents_, progress_.seedingRequested.load()}, settings_,
                            installedVersion());

        platform::NamedMutex shuttingDown;
        (void)shuttingDown.create(mutexNames::shutdown);
        progress_.shutdownRequested.store(true);
        worker_.join();
        if (bannerThread_.joinable())
            bannerThread_.join();
        if (sendLogs_.joinable())
            sendLogs_.join();

        if (torrentSession() && progress_.updateState.load() == UpdateState::ready) {
            releaseTorrentSession();
            cleanPatchFolder(root_, installedVersion().nameView());
        }
        // BROWSER: terminate the control hosting here.
        shell_->destroyMainWindow();
        servlib::shutDown();
        guard_.release();
        releaseTorrentSession();
        shuttingDown.release();
    }

    // The worker's view of this run; built once the start state is known.
    EngineContext& engine() {
        if (!engine_) {
            engine_.emplace(EngineContext{root_, updates_, torrents_.baseAddress, progress_, arguments_,
                                          settings_, installedVersion(), serverVersion(), gameFiles()});
        }
        return *engine_;
    }

    static std::vector<std::u16string>& gameFiles() {
        static std::vector<std::u16string> files;
        return files;
    }

    LaunchArguments arguments_;
    DetectedSwitches detected_;
    bool forced_ = false;
    ProgressState& progress_ = processProgress();
    LauncherSettings& settings_ = launcherSettings();
    UpdateServer updates_;
    UpdateServer torrents_;
    std::unique_ptr<LauncherShell> shell_;
    LauncherUi* ui_ = nullptr;
    platform::Path ownPath_;
    platform::Path root_;
    platform::NamedMutex guard_;
    platform::MutexCreate guardClaim_ = platform::MutexCreate::Failed;
    bool serverAnswered_ = true;
    std::vector<std::uint8_t> pendingJournal_;
    WorkerOptions workerOptions_;
    std::optional<EngineContext> engine_;
    platform::SystemThread worker_;
    std::optional<BannerLoad> bannerLoad_;
    platform::SystemThread bannerThread_;
    std::optional<SendLogsContext> reportUpload_;
    platform::SystemThread sendLogs_;
    // Last, so that it is waited for before anything it might still touch goes.
    std::future<std::optional<Md5Digest>> ownDigest_;
};

}  // namespace

std::span<const std::string> companionFiles() {
    static const std::vector<std::string> names(std::begin(contract::companionFileNames),
                                                std::end(contract::companionFileNames));
    return names;
}

std::string usageText() {
    const auto code = [](int value) {
        return std::to_string(value & 0xFF);
    };
    return "usage: roreravuru.exe [switches]\n"
           "  /forceupdate   install or update the folder the launcher sits in, without a window,\n"
           "                 and exit; nothing is logged\n"
           "  /LOG           verbose log (roreravuru.log beside the launcher)\n"
           "  /proxy HOST:PORT, /noerror, /ar, /arf, /admin, /bypassadmin and the others of the\n"
           "                 launcher's switch table\n"
           "exit codes:\n"
           "  " +
           code(launcherExit::ok) +
           "    ready (with /forceupdate: the installation is current), or handed over: the\n"
           "       launcher was given to its updater or restarted with raised rights; also when\n"
           "       the server announced maintenance (the message says so)\n"
           "  " +
           code(launcherExit::elevationFailed) +
           "    the restart with raised rights could not be started\n"
           "  " +
           code(launcherExit::forcedUpdateFailed) +
           "    /forceupdate: the update ran and did not finish, or the update server could not\n"
           "       be reached while an installed version exists\n"
           "  " +
           code(launcherExit::reported) +
           "  the start failed and said why: another launcher or the game runs, no internet,\n"
           "       no server and no installed version, a version file cannot be written, the\n"
           "       launcher cannot read itself, or renaming a new launcher was cancelled\n";
}

bool decideUpdateState(VersionDecision& decision) {
    if (decision.progress.updateState.load() != UpdateState::undecided)
        return true;
    ClientVersionInfo& installed = installedVersion();
    if (readVersionFile(installed, versionFilePath(decision.root))) {
        const platform::Path journal = decision.root / journalFileName;
        const platform::Path parked = decision.root / parkedJournalFileName;
        std::vector<std::uint8_t> payload;
        if (readJournalFile(journal, payload)) {
            if (askYesNo(decision.ui, "error_install_patches") != Answer::yes) {
                (void)platform::deleteFile(journal);
                return latestVersionOutcome(decision);
            }
        } else if (readJournalFile(parked, payload)) {
            if (!platform::moveFile(parked, journal, true))
                LOG(LL_ERROR, "Cannot rename the parked journal");
        } else {
            return compareWithServer(decision);
        }
        decision.pendingJournal = std::move(payload);
        setState(decision.progress, UpdateState::installPatches);
        return true;
    }
    if (platform::fileExists(decision.root / clientFileName))
        return latestVersionOutcome(decision);

    // Without a window the launcher's own folder is the installation.
    if (!decision.chooseFolder) {
        const InstallFolderContext install{decision.root, decision.server};
        if (!installIntoFolder(install, installed, decision.ui))
            return false;
        fullDownloadOutcome(decision);
        return true;
    }
    const InstallGameContext install{decision.root, decision.executable, decision.server,
                                     decision.chooseFolder};
    platform::Path folder;
    switch (installGame(install, installed, folder, decision.ui)) {
        case InstallOutcome::failed:
            return false;
        case InstallOutcome::newInstallation:
            decision.root = folder;
            fullDownloadOutcome(decision);
            return true;
        case InstallOutcome::existingInstallation:
            break;
    }
    // The chosen folder held an installation: it is taken as it stands.
    decision.root = folder;
    decision.chooseFolder = {};
    return decideUpdateState(decision);
}

int runLauncher(int argc, const char* const* argv, const ShellFactory& makeShell) {
    (void)setAllocatorMode(allocatorKindLocked, allocatorModeLocked);
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == helpSwitch) {
            std::fputs(usageText().c_str(), stdout);
            return launcherExit::ok;
        }
    }
    LauncherRun run(argc, argv);
    return run.run(makeShell);
}

}  // namespace launcher
