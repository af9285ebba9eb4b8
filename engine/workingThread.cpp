/*
 * Brings an installation from the state start-up chose to a playable one. `WorkingThread` builds a
 * `Worker` on the caller's engine and options, and its `run()` deals with a pending self-update
 * first, then loops: read the shared `updateState`, run the method for it, read again. The methods
 * hand over to each other only through that state and the engine's `installedVersion`,
 * `serverVersion` and `gameFiles`, so whoever selects a state must have filled what it reads.
 * Returning false ends the loop with `result_`, which has to be set before.
 */
#include "engine/workingThread.h"

#include <libtorrent/torrent_info.hpp>

#include <atomic>
#include <thread>

#include "archive/tableOfContents.h"
#include "config/textTable.h"
#include "contract/torrentNames.h"
#include "kernel/logs.h"
#include "engine/checksumAnswer.h"
#include "engine/dataCheck.h"
#include "engine/failAndClose.h"
#include "http/httpconn.h"
#include "engine/patchInstaller.h"
#include "engine/patchJournal.h"
#include "engine/patchSelection.h"
#include "engine/progressState.h"
#include "engine/selfUpdate.h"
#include "engine/torrent/torrentEntry.h"
#include "engine/updateInfo.h"
#include "platform/gamePath.h"

namespace launcher {

namespace {

// Identifies a failed table build after a full download; `failAndCloseLine` takes this number
// where the other failures pass a text key.
constexpr int fullTocBuildLine = 1279;

// Folders the torrent library keeps pad files in (older and current releases); removing them
// fails harmlessly when they hold anything.
constexpr const char* padFolders[] = {"_____padding_file_", ".pad"};

std::int64_t systemSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// One object serves one run. It keeps references to the engine and the options, so both must
// outlive it, and `report` is filled as the states pass.
class Worker {
public:
    Worker(EngineContext& engine, WorkerOptions& options) : engine_(engine), options_(options) {}

    std::uint32_t run();
    WorkerReport report;

private:
    // Each state answers whether the loop goes on; when not, the worker ends with result_.
    bool finishing();
    bool fullDownload();
    bool gatherAndDownload();
    bool install(std::span<const std::uint8_t> payload);
    bool installFromJournal();
    void dataCheck();
    bool ready();

    bool decideWithoutNewLauncher();

    // Gives false so that a state can write `return fail(...)`: the error is raised, `result_` is
    // set and the loop ends in one statement.
    bool fail(std::string_view key) {
        result_ = failAndCloseKey(engine_.progress, key);
        return false;
    }
    bool end() {
        result_ = workerResultEnded;
        return false;
    }
    void setState(UpdateState state) { engine_.progress.updateState = state; }
    platform::Path versionFile() const { return engine_.root / versionFileName; }
    SelfUpdateContext selfUpdate() const {
        return SelfUpdateContext{engine_.updates,         engine_.progress,        engine_.arguments,
                                 options_.guardMutex,     options_.companionFiles, options_.startOptions,
                                 options_.updaterHandOver};
    }

    EngineContext& engine_;
    WorkerOptions& options_;
    std::uint32_t result_ = workerResultEnded;
    // Zero makes the first look at closed servers ask at once under the real clock, since the
    // seconds since the epoch far exceed `recheckSeconds`.
    std::int64_t lastRecheck_ = 0;
};

bool Worker::finishing() {
    const SelfUpdateContext context = selfUpdate();
    // True means the updater has to run, and it is started here. The state becomes ready on both
    // branches, so that `ready()` can turn `updaterStarted` into the result in the forced mode.
    if (refreshUpdaterAndCompanions(context)) {
        startUpdater(context);
        report.updaterStarted = true;
    } else {
        engine_.progress.becomeReady(u"");
    }
    setState(UpdateState::ready);
    return true;
}

// The server's launcher was refused, so the start-up never compared the installed version with
// the server's: the installed launcher does that now and brings the game up to date.
bool Worker::decideWithoutNewLauncher() {
    ClientVersionInfo installed;
    // An unreadable version file leaves no digest to compare with. The data check reads the same
    // file, so it fails too unless the file has become readable.
    if (!readVersionFile(installed, versionFile())) {
        setState(UpdateState::dataCheck);  // a failed check leads to the full download
        return true;
    }
    engine_.installedVersion = installed;
    HttpConnection connection(engine_.updates.baseAddress, engine_.updates.proxy);
    ClientVersionInfo answer;
    if (queryUpdateInfo(connection, engine_.updates.baseAddress, installed.nameView(), true, answer) !=
        UpdateInfoResult::found)
        return fail("error_connect");
    engine_.serverVersion = answer;
    // The quick check also lists the game files that installing patches rebuilds the table from.
    DataCheckContext check{engine_.root, installed.digest, engine_.progress, engine_.gameFiles};
    // The server's digest is compared first, so a mismatch skips the quick check of the files.
    // Patches are considered only for an installation that passes both tests.
    if (answer.digest != installed.digest || !checkData(false, check)) {
        setState(UpdateState::dataCheck);  // a failed check leads to the full download
        return true;
    }
    // An answer without a name means that no version follows the installed one.
    setState(answer.hasName() ? UpdateState::gatherAndDownload : UpdateState::finishing);
    return true;
}

bool Worker::fullDownload() {
    ProgressState& progress = engine_.progress;
    // A reference, not a copy: assigning the latest version below also changes what the later
    // states see as installed.
    ClientVersionInfo& installed = engine_.installedVersion;
    progress.setStatusTextKey("status_downloading_full_version");
    progress.setDownloadLayout(true, 0.0f);

    std::vector<std::uint8_t> body;
    {
        // The inner block limits the connection's lifetime to fetching the torrent file; the
        // question after the download opens its own.
        HttpConnection connection(engine_.updates.baseAddress, engine_.updates.proxy);
        if (!connection.query(engine_.torrentsAddress,
                              contract::torrentFileName(contract::fullTorrentName(installed.nameView())),
                              body, false))
            return fail("error_connect");
        if (body.empty()) {
            // No full torrent for this version: the installation moves to the newest one.
            ClientVersionInfo latest;
            // The two failures differ in their message: no answer is a connection error, while an
            // answer that yields no version is wrong update information.
            switch (queryLatestVersion(connection, engine_.updates.baseAddress, false, latest)) {
                case UpdateInfoResult::requestFailed:
                    return fail("error_connect");
                case UpdateInfoResult::found:
                    break;
                default:
                    return fail("error_wrong_update_info");
            }
            installed = latest;
            if (!connection.query(engine_.torrentsAddress,
                                  contract::torrentFileName(contract::fullTorrentName(installed.nameView())),
                                  body, true))
                return fail("error_connect");
            // Written before the download because the data check takes its digest from this file.
            // If the download is interrupted, the files are then measured against the version
            // being fetched, not the abandoned one.
            if (!writeVersionFile(installed, versionFile()))
                return fail("error_write_error");
        }
    }
    std::shared_ptr<const lt::torrent_info> torrent;
    if (parseTorrentFile(std::span(reinterpret_cast<const char*>(body.data()), body.size()), torrent) !=
        TorrentFileError::none)
        return fail("error_wrong_update_info");

    const std::vector<TorrentEntry> entries{TorrentEntry{torrent, {}}};
    std::string fileError;
    // Only `complete` goes on to the checks. A stop ends the worker without raising an error, and
    // a file error adds the cause that the loop left in `fileError`.
    switch (TorrentsDownloadLoop(engine_.root.string(), entries, engine_.torrentLoop(&fileError))) {
        case TorrentLoopResult::complete:
            break;
        case TorrentLoopResult::stopped:
            return end();
        case TorrentLoopResult::unusable:
            return fail("error_wrong_update_info");
        case TorrentLoopResult::fileError:
            result_ = failAndCloseWithCause(progress, "error_write_error", fileError);
            return false;
    }
    for (const char* folder : padFolders)
        (void)platform::removeDirectory(engine_.root / folder);

    // The old list is dropped first because `BuildTOC` works from this one; files of an earlier
    // version would otherwise remain in it.
    engine_.gameFiles.clear();
    for (const std::string& path : torrentFiles(*torrent).paths) {
        if (path.empty())
            continue;
        // A path that cannot be converted from UTF-8 is still listed, with one code unit made from
        // each byte.
        auto converted = platform::utf8ToUtf16(path);
        engine_.gameFiles.push_back(converted ? *converted : std::u16string(path.begin(), path.end()));
    }
    Md5Digest digest;
    if (!BuildTOC(engine_.gameFiles, engine_.root, &digest)) {
        result_ = failAndCloseLine(progress, fullTocBuildLine);
        return false;
    }
    // The digest obtained while building the table must equal that of the installed version. This
    // one comparison decides whether the download is accepted, before any patch is considered.
    if (!(digest == installed.digest)) {
        LOG(LL_ERROR, "Downloaded data %s differs from version %s (%s)", digest.toHex().c_str(),
            std::string(installed.nameView()).c_str(), installed.digest.toHex().c_str());
        return fail("error_afterupdate_checkdata");
    }
    HttpConnection connection(engine_.updates.baseAddress, engine_.updates.proxy);
    ClientVersionInfo answer;
    // The downloaded version need not be the newest, so the server is asked what follows it. The
    // answer is stored because `gatherAndDownload()` starts its chain from `serverVersion`.
    if (queryUpdateInfo(connection, engine_.updates.baseAddress, installed.nameView(), true, answer) !=
        UpdateInfoResult::found)
        return fail("error_connect");
    engine_.serverVersion = answer;
    if (answer.hasName()) {
        setState(UpdateState::gatherAndDownload);
        progress.resetFraction();
    } else {
        setState(UpdateState::finishing);
    }
    return true;
}

bool Worker::gatherAndDownload() {
    ProgressState& progress = engine_.progress;
    progress.setStatusTextKey("status_gathering_update_info");
    progress.setDownloadLayout(true, 0.0f);
    if (!engine_.serverVersion.hasName()) {
        // Nothing follows the installed version after all.
        setState(UpdateState::finishing);
        return true;
    }
    HttpConnection connection(engine_.updates.baseAddress, engine_.updates.proxy);
    VersionChain chain;
    if (buildVersionChain(connection, engine_.updates.baseAddress, engine_.serverVersion, chain) !=
        VersionChainResult::complete)
        return fail("error_connect");
    std::vector<std::uint8_t> payload;
    // The payload goes straight to `install()` without a pass through the `installPatches` state,
    // which serves a journal left for this run. Stopped and failed both end the worker, with no
    // error raised here.
    switch (downloadPatches(connection, chain, engine_, payload)) {
        case PatchDownloadResult::downloaded:
            return install(payload);
        case PatchDownloadResult::stopped:
        case PatchDownloadResult::failed:
            return end();
    }
    return end();
}

bool Worker::install(std::span<const std::uint8_t> payload) {
    // No state is set here: after `installed` the loop continues with whatever `updateState` holds
    // once `installPatches` returns. If it were unchanged, the same state would run again.
    switch (installPatches(payload, engine_)) {
        case InstallResult::installed:
            return true;
        case InstallResult::parked:
        case InstallResult::failed:
            return end();
    }
    return end();
}

bool Worker::installFromJournal() {
    // The payload from start-up is used once. It is moved out and the option cleared, so a later
    // pass through this state reads the journal file instead of installing the same bytes again.
    std::vector<std::uint8_t> payload = std::move(options_.pendingJournal);
    options_.pendingJournal.clear();
    if (payload.empty() && !readJournalFile(engine_.root / journalFileName, payload))
        return fail("error_install_patches_info_version");
    return install(payload);
}

// Returns nothing because neither outcome ends the worker: success leads to ready and failure to
// the full download.
void Worker::dataCheck() {
    ProgressState& progress = engine_.progress;
    progress.setStatusTextKey("status_checking_data");
    progress.resetFraction();
    ClientVersionInfo record;
    bool passed = readVersionFile(record, versionFile());
    // `installedVersion` follows the file only when it could be read. Otherwise it keeps its
    // former value, from which `fullDownload()` builds the torrent name.
    if (passed) {
        engine_.installedVersion = record;
        DataCheckContext context{engine_.root, record.digest, progress, engine_.gameFiles};
        passed = checkData(true, context);
    }
    if (passed) {
        // Unlike in `finishing()`, no `setState` follows, so leaving this state rests on
        // `becomeReady`.
        progress.becomeReady(lookup(textTable(), "status_checking_success"));
        return;
    }
    // The full download repairs whatever differs; without ".toc" the next start checks fully.
    const platform::Status removed = platform::deleteFile(engine_.root / kTocFileName);
    // A table that is already absent is the wanted outcome. Other errors are logged and do not
    // hold up the repair.
    if (!removed && removed.error() != ENOENT)
        LOG(LL_ERROR, "Cannot delete .toc: %s", platform::errorText(removed.error()).c_str());
    setState(UpdateState::fullDownload);
    progress.readyToPlay = false;
    progress.applyPlayControls(false);
}

// One call is one look; the loop calls it again, so between looks a shutdown or a requested data
// check is noticed after about one `readyPoll`.
bool Worker::ready() {
    ProgressState& progress = engine_.progress;
    report.reachedReady = true;
    if (options_.returnWhenReady) {
        result_ = report.updaterStarted ? workerResultUpdaterStarted : workerResultEnded;
        return false;
    }
    std::this_thread::sleep_for(options_.readyPoll);
    if (progress.playAllowed.load())
        return true;

    // The servers were closed at the last look: ask again, at most once per interval. A clock
    // that went backwards waits until it has passed the last look again.
    const std::int64_t now = options_.clock ? options_.clock() : systemSeconds();
    // With a last look at 100 and an interval of 5, seconds 101 to 104 return here and 105 asks.
    // If the clock falls back to 90, the difference is -10 and the wait lasts until 105.
    if (now - lastRecheck_ < options_.recheckSeconds)
        return true;
    // Set before the request, so a failed one counts too and an unreachable server is not asked
    // again at every poll.
    lastRecheck_ = now;
    // The flag stays cleared until an answer opens the servers: the window reads it meanwhile.
    long httpCode = 0;
    const std::optional<std::string> checksum = fetchLauncherChecksum(engine_.updates, httpCode);
    // The order of the tests matters: the text is read only if there is an answer, and the parsed
    // value is dereferenced only after `acceptLauncherDigest` gave something other than 0.
    if (!checksum || acceptLauncherDigest(*checksum, progress) == 0 ||
        parseLauncherChecksum(*checksum)->serversClosed)
        return true;  // no answer, or still closed
    progress.playAllowed = true;

    HttpConnection connection(engine_.updates.baseAddress, engine_.updates.proxy);
    ClientVersionInfo answer;
    // A failure here ends the worker, whereas a missing checksum above only waits for the next
    // interval.
    if (queryUpdateInfo(connection, engine_.updates.baseAddress, engine_.installedVersion.nameView(), true,
                        answer) != UpdateInfoResult::found)
        return fail("error_connect");
    engine_.serverVersion = answer;
    if (answer.hasName()) {
        setState(UpdateState::gatherAndDownload);  // a new version appeared while closed
    } else {
        progress.readyToPlay = true;
        progress.applyPlayControls(true);
    }
    return true;
}

std::uint32_t Worker::run() {
    ProgressState& progress = engine_.progress;
    // Handled once, before the loop, which has no method for this state. Both ways on from here
    // choose another state first.
    if (progress.updateState.load() == UpdateState::selfUpdate) {
        if (!progress.startedByUpdater.load()) {
            if (progress.ui() != nullptr)
                progress.setStatusTextKey("status_downloading_new_launcher");
            const std::uint32_t result = downloadNewLauncher(selfUpdate());
            // Only a refused launcher lets this run continue. Every other result is returned
            // directly and does not pass through `result_`.
            if (result != newLauncherRefused) {
                report.updaterStarted = result == workerResultUpdaterStarted;
                return result;
            }
            if (!decideWithoutNewLauncher())
                return result_;
        } else {
            // Just replaced and still not what the server publishes: only check the data.
            setState(UpdateState::dataCheck);
        }
    }
    for (;;) {
        // Looked at between states only, so a long step has to notice a shutdown by itself.
        if (progress.shutdownRequested.load())
            return workerResultEnded;
        // Read afresh on each pass, because the main window can also change it.
        const UpdateState state = progress.updateState.load();
        doLogCurrentUpdateState(toInt(state));
        bool goOn = true;
        switch (state) {
            case UpdateState::finishing:
                goOn = finishing();
                break;
            case UpdateState::fullDownload:
                goOn = fullDownload();
                break;
            case UpdateState::gatherAndDownload:
                goOn = gatherAndDownload();
                break;
            case UpdateState::installPatches:
                goOn = installFromJournal();
                break;
            case UpdateState::dataCheck:
                dataCheck();
                break;
            case UpdateState::ready:
                goOn = ready();
                break;
            case UpdateState::undecided:
            case UpdateState::selfUpdate:
                // Not expected here; the forced mode has nobody to move them on.
                if (options_.returnWhenReady)
                    return workerResultEnded;
                break;
        }
        if (!goOn)
            return result_;
    }
}

}  // namespace

void doLogCurrentUpdateState(int state) {
    static std::atomic<int> lastLogged{-1};
    // The exchange stores the new state and yields the old one in a single step, so repeats are
    // dropped even with several callers: 7, 7, 6 logs 7 and 6. Without this, the ready state would
    // log at every poll.
    if (lastLogged.exchange(state) == state)
        return;
    if (!LogSystem::wouldLog(LL_EMERGENCE))
        return;
    const LogRecord record{"launcherLogging", __LINE__, "doLogCurrentUpdateState", "", LL_EMERGENCE};
    LogSystem::print(record, "Current update state: %i", state);
}

std::uint32_t WorkingThread(EngineContext& engine, WorkerOptions& options, WorkerReport* report) {
    Worker worker(engine, options);
    const std::uint32_t result = worker.run();
    // Copied however the run ended, so a caller also learns after an error whether ready was
    // reached or the updater started.
    if (report != nullptr)
        *report = worker.report;
    return result;
}

}  // namespace launcher
