#include "launcher/app/forcedMode.h"

#include <chrono>
#include <cstdio>

#include "config/textEncoding.h"
#include "contract/exitCodes.h"
#include "kernel/logs.h"
#include "engine/engineContext.h"
#include "engine/launcherUi.h"
#include "engine/messageBox.h"
#include "engine/progressState.h"
#include "engine/selfUpdate.h"
#include "engine/torrent/torrentSession.h"
#include "engine/workingThread.h"
#include "launcher/app/startup.h"

namespace launcher {

namespace {

constexpr std::chrono::seconds forcedModeFileErrorLimit{30};

}  // namespace

int runForcedUpdate(EngineContext& engine, WorkerOptions& options, LauncherUi& ui, bool serverAnswered) {
    std::uint32_t result = workerResultEnded;
    bool done = false;
    if (serverAnswered) {
        options.returnWhenReady = true;
        options.updaterHandOver = UpdaterHandOver::inPlace;
        // Nobody can free space and press on here: a file error that stops the download ends
        // the run (the files stay as a later run can go on from).
        engine.torrentFileErrorLimit = forcedModeFileErrorLimit;
        WorkerReport report;
        result = WorkingThread(engine, options, &report);
        if (result == workerResultUpdaterStarted || report.updaterStarted) {
            // The session's threads and files would not survive the replacement in good order.
            releaseTorrentSession();
            const platform::Status replaced = replaceWithUpdater(engine.arguments);
            const std::string updater = std::string(updaterFileName);
            LOG(LL_ERROR, "Cannot hand over to %s: %s", updater.c_str(),
                platform::errorText(replaced.error()).c_str());
            showError(ui, "error_launch",
                      {{u"<filename>", toUtf16(updater)}, {u"<errcode>", decimalText(replaced.error())}});
            report.reachedReady = false;
        }
        done = report.reachedReady;
        if (done) {
            ui.showMessage(u"Ready: version " + toUtf16(engine.installedVersion.nameView()),
                           MessageIcon::information, {});
        }
    }
    if (done)
        return contract::launcherExit::ok;
    char text[64];
    std::snprintf(text, sizeof text, "Failed to force update. Code: 0x%08X", result);
    ui.showMessage(toUtf16(text), MessageIcon::error, {});
    return contract::launcherExit::forcedUpdateFailed;
}

}  // namespace launcher
