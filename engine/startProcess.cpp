/*
 * Starts a program from the current folder and watches it until it is idle, has ended or has used
 * up its waits. The command line is split into program and arguments, the start is reported on
 * failure, and a polling loop then gathers the idle state and exit code from which the result is
 * computed. A false result therefore does not mean that no process exists: the child may be
 * running and is still handed to the caller.
 */
#include "engine/startProcess.h"

#include "config/textEncoding.h"
#include "kernel/logs.h"
#include "engine/messageBox.h"

namespace launcher {

bool StartProcess(std::string_view commandLine, LauncherUi* ui, platform::Process* processOut,
                  const StartProcessOptions& options) {
    // Quotes are not interpreted, so the program name cannot contain a blank. "zozuzured.exe
    // /kvpid 42" is cut at position 13, leaving "/kvpid 42" as arguments; without a blank the
    // whole text is the program.
    const std::size_t blank = commandLine.find(' ');
    const std::string_view programName = commandLine.substr(0, blank);
    const std::string_view arguments =
        blank == std::string_view::npos ? std::string_view{} : commandLine.substr(blank + 1);
    const std::filesystem::path folder = platform::currentFolder().valueOr(std::filesystem::path("."));
    const std::filesystem::path program = folder / std::filesystem::path(programName);

    // Narrow text here: the log's wide conversions expect 32-bit wchar_t, not UTF-16.
    LOG(LL_INFO, "Starting process %.*s", static_cast<int>(commandLine.size()), commandLine.data());
    LOG(LL_DEBUG, "%s %.*s", program.c_str(), static_cast<int>(arguments.size()), arguments.data());

    auto started = platform::Process::start(program, arguments);
    if (!started) {
        const int error = started.error();
        // A cancelled start skips only the dialog: it is still logged and still returns false.
        if (error != startCancelledByUser && ui != nullptr) {
            showError(*ui, "error_launch",
                      {{u"<filename>", toUtf16(program.string())}, {u"<errcode>", decimalText(error)}});
        }
        LOG(LL_ERROR, "ShellExecute() failed with error code 0x%08X, SE_ERR_XXX code 0x%08X",
            static_cast<unsigned>(error), 0u);
        return false;
    }
    platform::Process& process = *started;
    LOG(LL_EMERGENCE, "ShellExecute() success: process: 0x%08X instance:0x%08X", process.id(), 0u);

    platform::IdleResult idle = platform::IdleResult::Failed;
    std::uint32_t exitCode = platform::kStillActive;
    bool exitCodeFailed = false;
    std::uint32_t exitCodeError = 0;
    // The defaults allow 10 waits of 2000 ms, so about 20 seconds at most. Only a timeout leads to
    // another round; idle or a failed wait ends the loop.
    for (int i = 0; i < options.idleWaits; ++i) {
        idle = process.waitForInputIdle(options.idleWait);
        auto code = process.exitCode();
        if (code) {
            exitCode = *code;
        } else {
            exitCodeFailed = true;
            exitCodeError = static_cast<std::uint32_t>(code.error());
        }
        LOG(LL_EMERGENCE, "WaitForInputIdle return code %i", static_cast<int>(idle));
        LOG(LL_EMERGENCE, "GetExitCodeProcess return code 0x%08X", code ? *code : 0u);
        if (idle != platform::IdleResult::TimedOut)
            break;
    }

    const bool running = exitCode == platform::kStillActive;
    const bool ok = running && idle == platform::IdleResult::Idle && !exitCodeFailed;
    if (!ok) {
        // The most specific cause wins: a failed exit code query, then the child's own exit code,
        // then processNotIdle. A child that ended with 3 is logged as 3.
        const std::uint32_t error = exitCodeFailed ? exitCodeError : (!running ? exitCode : processNotIdle);
        LOG(LL_ERROR, "Process initialization failed with error code: 0x%08X", error);
    }
    if (processOut != nullptr)
        *processOut = std::move(process);
    return ok;
}

}  // namespace launcher
