#include "launcher/app/runAsAdmin.h"

#include "config/textEncoding.h"
#include "kernel/logs.h"
#include "engine/messageBox.h"
#include "engine/selfUpdate.h"
#include "platform/process.h"

namespace launcher {

namespace {

constexpr std::string_view adminSwitch = " /admin";
constexpr std::string_view bypassAdminSwitch = " /bypassadmin";

}  // namespace

std::string elevatedParameters(std::string_view commandLine) {
    std::string parameters = " ";
    parameters += commandLine;
    const std::size_t at = parameters.find(adminSwitch);
    if (at != std::string::npos)
        parameters.replace(at, adminSwitch.size(), adminSwitch.size(), ' ');
    parameters += bypassAdminSwitch;
    return parameters;
}

std::string switchesOf(std::string_view joinedArguments) {
    if (!joinedArguments.empty() && joinedArguments.front() == ' ')
        joinedArguments.remove_prefix(1);
    return std::string(joinedArguments);
}

bool runAsAdmin(std::string_view commandLine, LauncherUi& ui, const std::function<void()>& hideSplash,
                const RunAsAdminOptions& options) {
    const std::string parameters = elevatedParameters(commandLine);
    const platform::Path program =
        platform::currentFolder().valueOr(platform::Path(".")) / std::string(launcherFileName);

    auto started = platform::startElevated(program, parameters, options.elevation);
    if (!started) {
        const int error = started.error();
        if (error != platform::kElevationCancelled) {
            showError(ui, "error_launch",
                      {{u"<filename>", toUtf16(program.string())}, {u"<errcode>", decimalText(error)}});
        }
        LOG(LL_EMERGENCE, "Start process failed: 0x%08X", static_cast<unsigned>(error));
        return false;
    }
    (void)started->waitForInputIdle(options.idleWait);
    if (hideSplash)
        hideSplash();
    return true;
}

}  // namespace launcher
