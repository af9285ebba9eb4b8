#include "launcher/app/forcedMode.h"

#include <cstdio>

#include "config/textEncoding.h"
#include "contract/exitCodes.h"
#include "kernel/logs.h"
#include "engine/engineContext.h"
#include "engine/launcherUi.h"
#include "engine/messageBox.h"
#include "engine/progressState.h"
#include "launcher/app/startup.h"
#include "engine/workingThread.h"

namespace launcher {

int runForcedUpdate(EngineContext& engine, WorkerOptions& options, LauncherUi& ui, bool serverAnswered) {
    std::uint32_t result = workerResultEnded;
    bool done = false;
    if (serverAnswered) {
        options.returnWhenReady = true;
        WorkerReport report;
        result = WorkingThread(engine, options, &report);
        done = result == workerResultUpdaterStarted || report.updaterStarted || report.reachedReady;
        if (report.reachedReady && !report.updaterStarted) {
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
