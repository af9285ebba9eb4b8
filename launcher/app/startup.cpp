#include "launcher/app/startup.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "archive/tableOfContents.h"
#include "config/configTable.h"
#include "config/launcherSettings.h"
#include "config/textEncoding.h"
#include "config/textTable.h"
#include "kernel/logs.h"
#include "kernel/poolAllocator.h"
#include "engine/clientVersionInfo.h"
#include "engine/dataCheck.h"
#include "engine/engineContext.h"
#include "launcher/app/elevationPolicy.h"
#include "launcher/app/forcedMode.h"
#include "http/httpconn.h"
#include "launcher/app/initLog.h"
#include "launcher/app/installFolder.h"
#include "launcher/app/instanceGuard.h"
#include "launcher/app/internetProbe.h"
#include "engine/launchArguments.h"
#include "launcher/app/launchClient.h"
#include "engine/messageBox.h"
#include "engine/patchJournal.h"
#include "engine/progressState.h"
#include "launcher/app/runAsAdmin.h"
#include "engine/selfUpdate.h"
#include "engine/torrent/torrentSession.h"
#include "engine/updateInfo.h"
#include "engine/workingThread.h"
#include "platform/namedMutex.h"
#include "platform/process.h"

namespace launcher {

namespace {

// The allocator's thread-safe mode, before any other thread exists.
constexpr int allocatorKindLocked = 3;
constexpr int allocatorModeLocked = 3;

constexpr std::string_view errorSwitchPage = "custom/all.html";
// Only the start of the page is looked at for the switch.
constexpr std::size_t errorSwitchPageBytes = 128;
constexpr std::size_t maintenanceAnswerLimit = 16;
constexpr std::string_view oldVersionFileName = "kv.version";

void reportError(LauncherUi& ui, std::string_view key) {
    LOG(LL_ERROR, "%s", utf16ToUtf8(messageText(textTable(), key)).c_str());
    showError(ui, key);
}

void setState(ProgressState& progress, UpdateState state) {
    progress.updateState.store(state);
}

// The whole game is downloaded again; the old table of contents describes nothing useful.
void fullDownloadOutcome(const VersionDecision& decision) {
    (void)platform::deleteFile(decision.root / kTocFileName);
    setState(decision.progress, UpdateState::fullDownload);
}

// "latest.version" becomes the installed version and the whole game is downloaded.
bool latestVersionOutcome(VersionDecision& decision) {
    ClientVersionInfo& installed = installedVersion();
    HttpConnection connection(decision.updatesAddress, decision.proxy);
    if (queryLatestVersion(connection, decision.updatesAddress, true, installed) != UpdateInfoResult::found) {
        reportServerUnreachable(decision.ui, decision.proxy);
        return false;
    }
    if (!writeVersionFile(installed, (decision.root / std::string(versionFileName)).string())) {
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
    HttpConnection connection(decision.updatesAddress, decision.proxy);
    switch (queryUpdateInfo(connection, decision.updatesAddress, installed.nameView(), true, server)) {
        case UpdateInfoResult::found:
            break;
        case UpdateInfoResult::unknown:
            return latestVersionOutcome(decision);
        case UpdateInfoResult::requestFailed:
        case UpdateInfoResult::unparsable:
            reportServerUnreachable(decision.ui, decision.proxy);
            return false;
    }
    if (server.digest == installed.digest) {
        DataCheckContext check{decision.root,
                               installed.digest,
                               decision.progress,
                               decision.gameFiles,
                               decision.compareCompanions,
                               UpdateServer{decision.updatesAddress, decision.proxy},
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
    if (!writeVersionFile(installed, (decision.root / std::string(versionFileName)).string())) {
        reportError(decision.ui, "error_write_error");
        return false;
    }
    fullDownloadOutcome(decision);
    return true;
}

// "custom/all.html" beginning with "/noerror" switches the update-error window off for all.
bool serverAllowsErrorDialogs(const std::string& updatesAddress, const std::string& proxy) {
    HttpConnection connection(updatesAddress, proxy);
    const std::int32_t length = connection.query(updatesAddress, errorSwitchPage, std::string_view{}, true);
    if (length < 1)
        return true;
    std::vector<std::uint8_t> head(
        std::min<std::size_t>(static_cast<std::size_t>(length), errorSwitchPageBytes));
    if (!connection.receiveAll(head))
        return true;
    const std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
    return text.find(switches::noError) == std::string_view::npos;
}

std::int64_t unixSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

enum class ChecksumOutcome { goOn, exitOk, exitReported };

// The launcher checksum and the connectivity decision that follows a failed query.
ChecksumOutcome checkLauncher(const std::string& updatesAddress, const std::string& proxy,
                              const platform::Path& ownPath, ProgressState& progress, LauncherUi& ui,
                              bool& serverAnswered) {
    // The maintenance form comes in the checksum's place; only then does it differ from a
    // checksum, so it is looked for first in the one answer.
    long httpCode = 0;
    const auto answer = fetchLauncherChecksum({updatesAddress, proxy}, httpCode);
    std::int64_t since = 0;
    if (answer && httpCode == 200 && parseMaintenanceAnswer(*answer, since)) {
        LOG(LL_EMERGENCE, "Answer: %s", answer->c_str());
        showError(ui, "error_server_updating",
                  {{u"<minutes>", decimalText(maintenanceMinutes(since, unixSeconds()))}});
        return ChecksumOutcome::exitOk;
    }
    const bool answered = answer && acceptLauncherDigest(*answer, progress) == launcherDigestReceived;

    if (answered) {
        auto bytes = platform::readWholeFile(ownPath);
        if (!bytes) {
            showFatal(ui, "Check roreravuru.exe md5 error");
            return ChecksumOutcome::exitReported;
        }
        if (md5Of(*bytes) != expectedLauncherDigest())
            setState(progress, UpdateState::selfUpdate);
        return ChecksumOutcome::goOn;
    }
    if (!internetAvailable({}, proxy)) {
        reportError(ui, "error_noinet");
        return ChecksumOutcome::exitReported;
    }
    ClientVersionInfo installed;
    if (!readVersionFile(installed)) {
        reportError(ui, "error_connect");
        return ChecksumOutcome::exitReported;
    }
    showError(ui, "error_connect_continue");
    serverAnswered = false;
    setState(progress, UpdateState::ready);
    return ChecksumOutcome::goOn;
}

// Empties "patches/" without asking: the downloads are installed and nothing seeds them now.
void deletePatchFiles(const platform::Path& root) {
    const platform::Path folder = root / "patches";
    auto entries = platform::listFolder(folder, "*.*");
    if (!entries)
        return;
    for (const platform::FolderEntry& entry : *entries) {
        if (!entry.isDirectory)
            (void)platform::deleteFile(folder / entry.name);
    }
}

}  // namespace

std::span<const std::string> companionFiles() {
    static const std::vector<std::string> names(std::begin(companionFileNames), std::end(companionFileNames));
    return names;
}

bool parseMaintenanceAnswer(std::string_view answer, std::int64_t& since) {
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r'))
        answer.remove_suffix(1);
    if (answer.size() < 2 || answer.size() >= maintenanceAnswerLimit || answer.front() != serversClosedMarker)
        return false;
    std::int64_t value = 0;
    for (const char c : answer.substr(1)) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    since = value;
    return true;
}

std::int64_t maintenanceMinutes(std::int64_t since, std::int64_t now) {
    return std::max<std::int64_t>(1, (now - since) / 60);
}

bool decideUpdateState(VersionDecision& decision) {
    if (decision.progress.updateState.load() != UpdateState::undecided)
        return true;
    ClientVersionInfo& installed = installedVersion();
    const platform::Path versionFile = decision.root / std::string(versionFileName);
    if (readVersionFile(installed, versionFile.string())) {
        const platform::Path journal = decision.root / std::string(journalFileName);
        const platform::Path parked = decision.root / std::string(parkedJournalFileName);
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
    if (platform::fileExists(decision.root / std::string(clientFileName)))
        return latestVersionOutcome(decision);

    // INSTALLATION DIALOG: the windowed launcher lets the player choose the folder (and moves
    // itself there) here; without a window the launcher's own folder is the installation.
    const InstallFolderContext install{decision.root, decision.updatesAddress, decision.proxy};
    if (!installIntoFolder(install, installed, decision.ui))
        return false;
    fullDownloadOutcome(decision);
    return true;
}

int runLauncher(int argc, const char* const* argv, const ShellFactory& makeShell) {
    // 1.
    (void)setAllocatorMode(allocatorKindLocked, allocatorModeLocked);

    // 2.-4. The arguments, the folder as given, the switches.
    LaunchArguments arguments;
    arguments.assign(argc, argv);
    if (arguments.size() > 0) {
        const std::string folder = folderOfArgument(arguments[0]);
        if (!folder.empty())
            (void)platform::setCurrentFolder(folder);
    }
    const DetectedSwitches detected = detectSwitches(arguments);
    ProgressState& progress = processProgress();
    progress.startedByUpdater.store(detected.startedByUpdater);
    const bool forced = arguments.has(switches::forceUpdate) && !arguments.has(switches::kvpid);

    // 5. The forced mode leaves no log: it may run beside a launcher whose log must survive.
    if (!arguments.has(switches::forceUpdate))
        initLog(detected.logRequested);
    LOG(LL_DEBUG, "cmdline: %s", arguments.joinArguments().c_str());

    // 6.-7.
    load(configTable());
    const BaseAddresses bases = readBaseAddresses(configTable());
    load(textTable());
    std::unique_ptr<LauncherShell> shell = makeShell(forced);
    LauncherUi& ui = shell->ui();
    progress.setUi(&ui);
    // The shell goes with this function; nothing may reach its user interface afterwards.
    struct UiDetach {
        ProgressState& progress;
        ~UiDetach() { progress.setUi(nullptr); }
    } detachUi{progress};
    shell->showSplash(lookup(textTable(), "startup_text"));
    LOG(LL_EMERGENCE, "Base update from: %s", bases.update.c_str());
    LOG(LL_EMERGENCE, "Base news: %s", utf16ToUtf8(lookup(textTable(), "toolbar_news")).c_str());

    // 8.
    const std::string proxy = proxyArgument(arguments);
    LauncherSettings& settings = launcherSettings();
    settings.showErrorDialogs = !arguments.has(switches::noError);
    if (!serverAllowsErrorDialogs(bases.update, proxy))
        settings.showErrorDialogs = false;

    // 9. From here on the installation folder is the executable's folder.
    auto own = platform::ownExecutablePath();
    if (!own) {
        LOG(LL_ERROR, "Cannot find the launcher's own executable (error code %i)", own.error());
        return exitCodes::reported;
    }
    platform::Path ownPath = *own;
    LOG(LL_EMERGENCE, "Current executable filepath: %s", ownPath.string().c_str());
    const platform::Path root = ownPath.parent_path();
    if (platform::setCurrentFolder(root)) {
        LOG(LL_EMERGENCE, "Change folder to: %s", root.string().c_str());
    } else {
        LOG(LL_ERROR, "Change folder to: '%s' failed with error code", root.string().c_str());
    }

    // 10. Rights. An elevated launcher (it carries "/bypassadmin") does not ask again, so a
    // folder that even raised rights cannot write does not restart the launcher for ever.
    LOG(LL_EMERGENCE, "Checking admin requirements");
    const bool writable = checkRights(root);
    if (!writable && arguments.has(switches::bypassAdmin)) {
        LOG(LL_ERROR, "The folder is not writable with raised rights either");
    } else if (!writable || arguments.has(switches::admin)) {
        LOG(LL_EMERGENCE, "Restart as admin");
        RunAsAdminOptions elevation;
        if (!writable)
            elevation.unwritableFolder = root;
        const bool restarted = runAsAdmin(
            switchesOf(arguments.joinArguments()), ui, [&shell] { shell->hideSplash(); }, elevation);
        return restarted ? exitCodes::ok : exitCodes::elevationFailed;
    } else {
        LOG(LL_EMERGENCE, "No admin rights are required");
        // Raised by an earlier restart: the rights to install the polkit action are here now.
        if (arguments.has(switches::bypassAdmin))
            (void)installElevationPolicy(ownPath);
    }

    // 11.
    platform::NamedMutex guard;
    if (!checkSingleInstance(guard, ui))
        return exitCodes::reported;
    // A launcher killed while replacing a file leaves its hidden temporary sibling behind;
    // under the guard no other launcher writes here, so what is left is garbage.
    if (const std::size_t removed = platform::removeStaleTemporaries(root))
        LOG(LL_EMERGENCE, "Removed %zu unfinished temporary files", removed);
    if (!finishSelfUpdate(ownPath, ui))
        return exitCodes::reported;

    // 12.
    bool serverAnswered = true;
    if (!arguments.has(switches::ar) && !arguments.has(switches::ignoreLauncherUpdate)) {
        switch (checkLauncher(bases.update, proxy, ownPath, progress, ui, serverAnswered)) {
            case ChecksumOutcome::goOn:
                break;
            case ChecksumOutcome::exitOk:
                return exitCodes::ok;
            case ChecksumOutcome::exitReported:
                return exitCodes::reported;
        }
    }

    // 14. (COM is a Windows matter.) The version file's old name.
    if (platform::fileExists(root / std::string(oldVersionFileName)) &&
        !platform::fileExists(root / std::string(versionFileName))) {
        (void)platform::moveFile(root / std::string(oldVersionFileName), root / std::string(versionFileName),
                                 false);
    }

    // 15.-18.
    static std::vector<std::u16string> gameFiles;
    std::vector<std::uint8_t> pendingJournal;
    VersionDecision decision{
        root,      bases.update,
        proxy,     progress,
        ui,        pendingJournal,
        gameFiles, !arguments.has(switches::ignoreFilesUpdate) && !arguments.has(switches::arf)};
    if (!decideUpdateState(decision))
        return exitCodes::reported;

    EngineContext engine{root,      bases.update, bases.torrent,      proxy,           progress,
                         arguments, settings,     installedVersion(), serverVersion(), gameFiles};
    WorkerOptions workerOptions;
    workerOptions.pendingJournal = std::move(pendingJournal);
    workerOptions.guardMutex = &guard;
    workerOptions.companionFiles = companionFiles();

    // 19. SUPPORT LIBRARY: set up here (the report client's pools).

    // 20.
    loadSettings(settings, root / std::string(kSettingsFileName));

    // 13. The forced mode, once the start state is known.
    if (forced)
        return runForcedUpdate(engine, workerOptions, ui, serverAnswered);

    // 21. FIREWALL: inspect and set the rules here, unless "/nofirewall" or state 1.

    // 22. REPORT UPLOAD: start the crash-report collector thread here.
    shell->createMainWindow(progress);
    engine.restartKeysHeld = shell->restartKeys();
    const bool ready = progress.updateState.load() == UpdateState::ready;
    progress.readyToPlay.store(ready);
    progress.applyPlayControls(ready);

    // 23. BANNERS: start the banner thread here.
    shell->hideSplash();
    shell->showMainWindow();

    // 24.
    std::thread worker([&engine, &workerOptions] { (void)WorkingThread(engine, workerOptions); });
    (void)platform::deleteFile(root / std::string(oldLauncherFileName));

    // 25.
    WindowActions actions;
    actions.play = [&](int preset) {
        if (preset != 0)
            settings.graphicsPreset = preset;
        const bool started = launchClient(settings, arguments, ui);
        if (started)
            ui.requestClose();
        return started;
    };
    const int quitCode = shell->runMessageLoop(actions);

    // 26. The file keeps the player's limit; seeding beside the game takes less.
    if (!saveSettings(settings, root / std::string(kSettingsFileName)))
        LOG(LL_ERROR, "Cannot save the settings");
    settings.connectionsLimit = seedingConnectionsLimit(settings.connectionsLimit);

    // 27.
    seedWhileClientRuns(ClientSeeding{bases.torrent, proxy, progress.seedingRequested.load()}, settings,
                        installedVersion());

    // 28. BANNERS, REPORT UPLOAD: join those threads after the worker.
    platform::NamedMutex shuttingDown;
    (void)shuttingDown.create(mutexNames::shutdown);
    progress.shutdownRequested.store(true);
    worker.join();

    // 29.
    if (torrentSession() && progress.updateState.load() == UpdateState::ready) {
        releaseTorrentSession();
        deletePatchFiles(root);
    }

    // 30. BROWSER: terminate the control hosting here.
    shell->destroyMainWindow();
    guard.release();
    releaseTorrentSession();
    shuttingDown.release();
    return quitCode;
}

}  // namespace launcher
