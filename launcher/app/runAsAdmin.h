#pragma once
// Restarting the launcher with raised rights (pkexec here): when its folder is not writable,
// on "/admin", and for the firewall set-up.

#include <functional>
#include <string>
#include <string_view>

#include "launcher/app/elevationPolicy.h"
#include "platform/elevation.h"
#include "platform/files.h"

namespace launcher {

class LauncherUi;

// The restarted launcher's parameters: a blank and `commandLine` (the launcher's switches
// without the program), the first " /admin" overwritten by seven blanks, " /bypassadmin"
// appended. The restarted launcher then neither sees "/admin" nor asks for rights again.
[[nodiscard]] std::string elevatedParameters(std::string_view commandLine);

// The command line runAsAdmin takes: the switches after the program, separated by blanks.
[[nodiscard]] std::string switchesOf(std::string_view joinedArguments);

struct RunAsAdminOptions {
    platform::ElevationOptions elevation{};
    // How long the restarted launcher is given to come up before this one hides its splash.
    std::chrono::milliseconds idleWait{2000};
    // The folder the launcher cannot write, when that is why it restarts (not "/admin").
    platform::Path unwritableFolder{};
    // Where an installed polkit action for this launcher is looked for.
    platform::Path policyFolder{systemPolicyFolder};
};

// Starts "roreravuru.exe" of the current folder with raised rights and `commandLine`'s
// parameters. Success: `hideSplash` is called and the answer is true (this launcher then ends
// with 0). Failure: unless the player dismissed the prompt, "error_launch" names the elevator
// with the program and the error, followed by "error_folder_not_writable" when the folder is
// the reason; the error is logged and the answer is false.
[[nodiscard]] bool runAsAdmin(std::string_view commandLine, LauncherUi& ui,
                              const std::function<void()>& hideSplash, const RunAsAdminOptions& options = {});

}  // namespace launcher
