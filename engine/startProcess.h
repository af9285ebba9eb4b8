#pragma once
// The launcher's general process starter (the updater now, the game client later): a program in
// the current folder with an argument string, started and watched until it has come up.

#include <chrono>
#include <string_view>

#include "platform/process.h"

namespace launcher {

class LauncherUi;

struct StartProcessOptions {
    // Each of up to `idleWaits` waits for the started program to become idle lasts at most this.
    std::chrono::milliseconds idleWait{2000};
    int idleWaits = 10;
};

// Error code logged when the program runs but never became idle.
inline constexpr std::uint32_t processNotIdle = 0x20000002;
// The system's "the user cancelled" (a dismissed elevation prompt): never shown.
inline constexpr int startCancelledByUser = 1223;

// `commandLine`: the part before the first blank is the program, relative to the current folder;
// the rest is its argument string. A start failure is shown with "error_launch" through `ui`
// (when given) and logged; a program that ends or does not become idle within the waits is only
// logged. True when the program runs and became idle. `process` (optional) receives the child
// whenever it was started, also when it then failed to come up.
[[nodiscard]] bool StartProcess(std::string_view commandLine, LauncherUi* ui,
                                platform::Process* process = nullptr,
                                const StartProcessOptions& options = {});

}  // namespace launcher
