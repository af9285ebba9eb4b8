/*
 * Starts the launcher of the current folder again with raised rights and tells the player when
 * that fails. runAsAdmin has elevatedParameters rewrite the switches, chooses the elevation
 * options and starts the program; its callers can prepare those switches with switchesOf.
 */
#include "launcher/app/runAsAdmin.h"

#include "config/textEncoding.h"
#include "config/textTable.h"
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
    // The leading blank lets the search below also find "/admin" as the very first switch, since
    // the pattern starts with a blank.
    std::string parameters = " ";
    parameters += commandLine;
    // Only the first match is blanked, and the length stays the same: "/admin /LOG" becomes eight
    // blanks, "/LOG" and then " /bypassadmin".
    const std::size_t at = parameters.find(adminSwitch);
    if (at != std::string::npos)
        parameters.replace(at, adminSwitch.size(), adminSwitch.size(), ' ');
    parameters += bypassAdminSwitch;
    return parameters;
}

std::string switchesOf(std::string_view joinedArguments) {
    // At most one blank is dropped. The empty test comes first because front() must not be called
    // on an empty view.
    if (!joinedArguments.empty() && joinedArguments.front() == ' ')
        joinedArguments.remove_prefix(1);
    return std::string(joinedArguments);
}

bool runAsAdmin(std::string_view commandLine, LauncherUi& ui, const std::function<void()>& hideSplash,
                const RunAsAdminOptions& options) {
    const std::string parameters = elevatedParameters(commandLine);
    // If the current folder cannot be determined, the program path falls back to one relative to
    // ".".
    const platform::Path program =
        platform::currentFolder().valueOr(platform::Path(".")) / std::string(launcherFileName);

    // A copy, because the options are const and the kept variables may have to be cleared for this
    // start.
    platform::ElevationOptions elevation = options.elevation;
    if (elevationPolicyInstalled(program, options.policyFolder))
        elevation.keptVariables.clear();  // the action keeps the display itself
    auto started = platform::startElevated(program, parameters, elevation);
    if (!started) {
        const int error = started.error();
        // A dismissed prompt shows no message, but it is still logged below and returns false like
        // other failures.
        if (error != platform::kElevationCancelled) {
            // What could not start is the elevator as much as the launcher; and a player who
            // cannot fix the elevator can still give the folder the rights it lacks.
            const std::string command = options.elevation.elevator.string() + " " + program.string();
            std::u16string text =
                messageText(textTable(), "error_launch",
                            {{u"<filename>", toUtf16(command)}, {u"<errcode>", decimalText(error)}});
            // A studio's own texts may predate this one: then the folder is only logged.
            const std::u16string folder =
                options.unwritableFolder.empty()
                    ? std::u16string()
                    : messageText(textTable(), "error_folder_not_writable",
                                  {{u"<folder>", toUtf16(options.unwritableFolder.string())}});
            if (!folder.empty())
                text += u"\n" + folder;
            LOG(LL_ERROR, "Cannot start %s: %s", command.c_str(), platform::errorText(error).c_str());
            if (!options.unwritableFolder.empty())
                LOG(LL_ERROR, "%s is not writable", options.unwritableFolder.string().c_str());
            ui.showMessage(text, MessageIcon::error, {});
        }
        LOG(LL_EMERGENCE, "Start process failed: 0x%08X", static_cast<unsigned>(error));
        return false;
    }
    (void)started->waitForInputIdle(options.idleWait);
    // Callers without a splash pass an empty function, and calling that would throw
    // std::bad_function_call.
    if (hideSplash)
        hideSplash();
    return true;
}

}  // namespace launcher
