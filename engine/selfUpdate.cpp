/*
 * Brings a new launcher, its updater and its companion files onto the disk and hands control to
 * the updater, which puts them in place. The expected digest is shared process-wide:
 * acceptLauncherDigest stores it, and downloadNewLauncher later compares the downloaded bytes with
 * it, so the checksum has to be fetched first. Both download paths make the updater current before
 * anything else. The hand-over then runs either through startUpdater alone or, in place, through
 * startUpdater followed by replaceWithUpdater. finishSelfUpdate belongs to the next start, when
 * the new executable may still carry a temporary name.
 */
#include "engine/selfUpdate.h"

#include <thread>
#include <vector>

#include "contract/checksumText.h"
#include "engine/checksumAnswer.h"
#include "http/httpcurl.h"
#include "kernel/logs.h"
#include "engine/failAndClose.h"
#include "http/httpconn.h"
#include "engine/launchArguments.h"
#include "engine/launcherUi.h"
#include "engine/messageBox.h"
#include "engine/progressState.h"
#include "engine/releaseVerification.h"
#include "platform/namedMutex.h"
#include "platform/ownProcess.h"
#include "platform/process.h"

namespace launcher {

namespace {

// A downloaded program must be startable here; the download helper writes plain files.
bool makeProgramStartable(const platform::Path& path) {
    if (platform::makeExecutable(path))
        return true;
    LOG(LL_ERROR, "Cannot make %s executable", path.string().c_str());
    return false;
}

// The updater is current when the server's checksum matches; otherwise it is downloaded.
bool ensureUpdaterCurrent(const SelfUpdateContext& context) {
    if (!fileNeedUpdate(context.server, updaterFileName))
        return true;
    if (!downloadFile(context.server, context.progress, std::nullopt, updaterFileName))
        return false;
    // The download was given no folder, so the updater is addressed by its bare name, relative to
    // the current folder, where StartProcess and replaceWithUpdater look for it too.
    return makeProgramStartable(platform::Path(updaterFileName));
}

}  // namespace

Md5Digest& expectedLauncherDigest() {
    static Md5Digest digest;
    return digest;
}

std::optional<std::string> fetchLauncherChecksum(const UpdateServer& server, long& httpCode) {
    http::HttpSyncRequest request;
    // Cleared first, so that a request that ends without a status does not leave the caller's old
    // value to be read as one.
    httpCode = 0;
    if (request.send(server.baseAddress + contract::checksumResourceName(launcherFileName), &httpCode) != 0 ||
        !isChecksumStatus(httpCode)) {
        LOG(LL_EMERGENCE, "md5 file failed httpCode: %i", static_cast<int>(httpCode));
        return std::nullopt;
    }
    return request.body();
}

std::int32_t checkLauncherDigest(const UpdateServer& server, ProgressState& progress) {
    long httpCode = 0;
    const auto text = fetchLauncherChecksum(server, httpCode);
    return text ? acceptLauncherDigest(*text, progress) : 0;
}

std::int32_t acceptLauncherDigest(const std::string& text, ProgressState& progress) {
    const std::optional<LauncherChecksum> checksum = parseLauncherChecksum(text);
    // Returning here leaves the previous digest and both flags untouched: a text of 31 characters
    // changes nothing.
    if (!checksum) {
        LOG(LL_ERROR, "Launcher checksum too short: %zu characters", text.size());
        return 0;
    }
    expectedLauncherDigest() = checksum->digest;
    // The flags only move one way here: play can be forbidden and seeding requested, but a later
    // answer without the marker does not undo either.
    if (checksum->serversClosed)
        progress.playAllowed.store(false);
    if (checksum->seedingRequested)
        progress.seedingRequested.store(true);
    return launcherDigestReceived;
}

std::uint32_t downloadNewLauncher(const SelfUpdateContext& context) {
    ProgressState& progress = context.progress;
    progress.setStatusTextKey("status_downloading_new_launcher");

    // The updater comes first because a launcher stored in the updates folder is of no use without
    // the program that moves it into place.
    if (!ensureUpdaterCurrent(context))
        return failAndCloseKey(progress, "error_connect");

    std::vector<std::uint8_t> body;
    {
        // The inner scope ends the connection before the signature is requested and the files are
        // written; only the body outlives it.
        HttpConnection connection(context.server.baseAddress, context.server.proxy);
        const std::int32_t length =
            connection.query(context.server.baseAddress, launcherFileName, std::string_view{}, false);
        // Zero is refused together with negative lengths, so an empty answer counts as unavailable
        // and never reaches the digest comparison.
        if (length < 1) {
            LOG(LL_ERROR, "Requested resource is not available %s", std::string(launcherFileName).c_str());
            return failAndCloseKey(progress, "error_connect");
        }
        switch (receiveBodyInChunks(connection, length, progress, body)) {
            case BodyResult::complete:
                break;
            case BodyResult::shutdown:
                // A shutdown during the transfer is no error, so the worker ends without showing a
                // message.
                return workerResultEnded;
            case BodyResult::failed:
                return failAndCloseKey(progress, "error_connect");
        }
    }

    // Comparing the whole body in memory before anything is written keeps a damaged download out
    // of the updates folder.
    if (md5Of(body) != expectedLauncherDigest()) {
        LOG(LL_ERROR, "Downloaded launcher does not match its checksum");
        return failAndCloseKey(progress, "error_launcher_corrupt");
    }
    std::vector<std::uint8_t> signatureFile;
    if (releaseKeys().checking) {
        signatureFile = fetchSignature(context.server, launcherFileName);
        if (!acceptSigned(releaseKeys(), launcherFileName, body, signatureFile)) {
            LOG(LL_ERROR, "New launcher refused: the installed launcher stays and goes on");
            // This path does not go through failAndCloseKey, so the window stays open and the
            // caller can tell a refusal from a failed download.
            return newLauncherRefused;
        }
    }

    (void)platform::createDirectories(platform::Path(localUpdatesFolder));  // a failure shows in the write
    const platform::Path target = platform::Path(localUpdatesFolder) / launcherFileName;
    // The signature is written before the program, so when this write fails no new launcher is
    // left without its signature beside it. Without release keys no signature file is written.
    if (releaseKeys().checking && !platform::writeWholeFile(signatureSibling(target), signatureFile)) {
        LOG(LL_ERROR, "Failed to write %s", signatureSibling(target).string().c_str());
        return failAndCloseKey(progress, "error_write_launcher_error");
    }
    if (!platform::writeWholeFile(target, body) || !makeProgramStartable(target)) {
        LOG(LL_ERROR, "Failed to write %s", target.string().c_str());
        return failAndCloseKey(progress, "error_write_launcher_error");
    }

    startUpdater(context);
    return workerResultUpdaterStarted;
}

bool refreshUpdaterAndCompanions(const SelfUpdateContext& context) {
    ProgressState& progress = context.progress;
    if (!ensureUpdaterCurrent(context)) {
        (void)failAndCloseKey(progress, "error_connect");
        return false;
    }
    std::vector<std::string> needed;
    // No message is shown from here on this path, unlike the two download failures, which report
    // the error and close.
    if (!companionFilesNeedingUpdate(context.server, context.companionFiles, needed))
        return false;

    progress.setStatusTextKey("status_downloading_new_launcher");
    for (const std::string& name : needed) {
        if (!downloadFile(context.server, progress, std::string_view(localUpdatesFolder), name)) {
            (void)failAndCloseKey(progress, "error_connect");
            return false;
        }
    }
    return true;
}

std::string updaterCommandLine(const LaunchArguments& arguments) {
    // No blank is put between the name and the joined arguments, so joinArguments has to bring its
    // own leading one; StartProcess takes everything up to the first blank as the program name.
    std::string commandLine = std::string(updaterFileName) + arguments.joinArguments() + " " +
                              std::string(switches::kvpid) + " " +
                              std::to_string(platform::currentProcessId());
    // The updater trusts the keys this launcher was branded with, never anything from the server.
    if (const std::string keys = updaterKeysArgument(releaseKeys()); !keys.empty())
        commandLine += " " + std::string(contract::switches::releaseKeys) + " " + keys;
    return commandLine;
}

void startUpdater(const SelfUpdateContext& context) {
    // The guard is given up in both hand-over modes and before any start, so the programs that
    // follow do not find it still held by this process.
    if (context.guardMutex != nullptr)
        context.guardMutex->release();
    if (context.handOver == UpdaterHandOver::inPlace)
        return;
    (void)StartProcess(updaterCommandLine(context.arguments), context.progress.ui(), nullptr,
                       context.startOptions);
    // The close is requested even if the start failed, since its result is discarded; without a
    // window there is nothing to close.
    if (LauncherUi* ui = context.progress.ui())
        ui->requestClose();
}

platform::Status replaceWithUpdater(const LaunchArguments& arguments) {
    std::vector<std::string> argv = platform::splitCommandLine(updaterCommandLine(arguments));
    // The command line is built and split again so that both hand-over modes pass the same
    // arguments. Its first element exists because the line begins with the updater's name.
    argv.erase(argv.begin());  // the program's name, given as the path below
    const platform::Path program =
        platform::currentFolder().valueOr(platform::Path(".")) / std::string(updaterFileName);
    return platform::replaceProcess(program, argv);
}

bool finishSelfUpdate(platform::Path& ownPath, LauncherUi& ui, const FinishSelfUpdateOptions& options) {
    const std::string ownName = ownPath.filename().string();
    if (ownName != "roreravuru.new.exe" && ownName != "roreravuru.exe.new")
        return true;
    const platform::Path folder = ownPath.parent_path();
    const platform::Path launcher = folder / launcherFileName;
    const platform::Path aside = folder / "roreravuru.exe.tmp";

    for (;;) {
        // With the defaults, 30 tries have 29 pauses of 100 ms between them, so about 2.9 seconds
        // pass before the old launcher is moved aside. That leaves a launcher that is still ending
        // time to let go of its file.
        for (int attempt = 0; attempt < options.tries; ++attempt) {
            if (attempt > 0)
                std::this_thread::sleep_for(options.retryDelay);
            if (platform::moveFile(ownPath, launcher, true)) {
                ownPath = launcher;
                return true;
            }
        }
        // Windows refuses to overwrite a running executable but lets it be renamed, so this can
        // work where the direct replacement kept failing.
        if (platform::moveFile(launcher, aside, true)) {
            if (platform::moveFile(ownPath, launcher, true)) {
                ownPath = launcher;
                return true;
            }
            // Never leave the folder without a launcher.
            (void)platform::moveFile(aside, launcher, true);
        }
        LOG(LL_ERROR, "Cannot rename %s to %s", ownPath.string().c_str(), launcher.string().c_str());
        // Retry goes back to the full series of direct moves. On cancel ownPath still holds the
        // temporary name, which is where the file remains.
        if (askRetryCancel(ui, "error_rename_launcher_try") != Answer::retry)
            return false;
    }
}

}  // namespace launcher
