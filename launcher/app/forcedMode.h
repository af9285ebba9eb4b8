#pragma once
// The forced mode ("/forceupdate" without "/kvpid"): no window; once the start state is
// decided, the update worker runs on the calling thread until the installation is ready, and
// the process ends.

#include <cstdint>

namespace launcher {

class LauncherUi;
struct EngineContext;
struct WorkerOptions;

// 0 when the installation became ready or the launcher was handed to its updater; otherwise
// "Failed to force update. Code: 0x%08X" with the worker's result is shown and the answer is 3.
// `serverAnswered` is false when the start-up went on without the update server (nothing was
// brought up to date then, so the run failed).
[[nodiscard]] int runForcedUpdate(EngineContext& engine, WorkerOptions& options, LauncherUi& ui,
                                  bool serverAnswered);

}  // namespace launcher
