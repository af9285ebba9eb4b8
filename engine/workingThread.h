#pragma once
// The update worker: walks the update states (self-update, full download, gathering and patch
// download, patch installation, data check, finishing) until the installation is ready, then
// waits in the ready state, re-asking the server every 5 seconds while it is closed. It runs
// on its own thread in the launcher and on the calling thread in the forced mode; it ends only
// by returning: at shutdown, after a fatal error (shown through failAndClose) or after handing
// the launcher to the updater.

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/engineContext.h"
#include "engine/failAndClose.h"
#include "engine/selfUpdate.h"
#include "engine/startProcess.h"

namespace platform {
class NamedMutex;
}

namespace launcher {

struct WorkerOptions {
    // The journal payload start-up loaded for state 5; empty: read "patches/install_patches_info".
    std::vector<std::uint8_t> pendingJournal;
    // The single-instance guard, released before the updater starts; may be null.
    platform::NamedMutex* guardMutex = nullptr;
    std::span<const std::string> companionFiles{};
    StartProcessOptions startOptions{};
    UpdaterHandOver updaterHandOver = UpdaterHandOver::separateProcess;

    // Return as soon as the ready state is reached (the forced mode, which has no play button
    // and would otherwise wait forever); also leaves the unexpected states 0 and 1 at once.
    bool returnWhenReady = false;

    // The ready state's pause between two looks, and the least time between two re-checks of a
    // closed server. Tests shorten them.
    std::chrono::milliseconds readyPoll{100};
    std::int64_t recheckSeconds = 5;
    // Whole seconds of the system clock; empty: the real one.
    std::function<std::int64_t()> clock{};
};

// What the run came to, besides its result.
struct WorkerReport {
    bool reachedReady = false;    // the ready state was reached
    bool updaterStarted = false;  // the updater was started (self-update or finishing)
};

// 255 (workerResultUpdaterStarted) when the launcher self-update was handed to the updater
// (also, with returnWhenReady, when finishing started it); 0 otherwise.
[[nodiscard]] std::uint32_t WorkingThread(EngineContext& engine, WorkerOptions& options,
                                          WorkerReport* report = nullptr);

// The log line of a change of state ("Current update state: %i"); the first call always logs.
void doLogCurrentUpdateState(int state);

}  // namespace launcher
