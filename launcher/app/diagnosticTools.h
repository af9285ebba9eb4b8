#pragma once
// The troubleshooting tools of the play menu: system programs whose output goes into a fresh
// "kvd*.tmp" file in the temporary folder, which the desktop's viewer opens once they ended, and
// the launcher's own log. Programs are started with argument vectors and their output is
// redirected here, never through a shell, so no configured address can become a command.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/result.h"
#include "platform/systemThread.h"

class ConfigTable;

namespace launcher {

class LauncherUi;

// The menu commands of the tools.
enum class DiagnosticTool : int {
    graphics = 10,
    systemInfo = 11,
    firewallRules = 12,
    launcherLog = 13,
    traceRoute = 14,
    ping = 15,
};
inline constexpr int firstDiagnosticCommand = static_cast<int>(DiagnosticTool::graphics);
inline constexpr int lastDiagnosticCommand = static_cast<int>(DiagnosticTool::ping);

// The prefix of the tools' temporary files.
inline constexpr std::string_view diagnosticFilePrefix = "kvd";

struct ToolProgram {
    std::string program;  // a name searched in PATH
    std::vector<std::string> arguments;
};

// What a tool runs, in order, each program appending to the tool's file. Empty for the
// launcher log, which is opened as it is.
[[nodiscard]] std::vector<ToolProgram> toolPrograms(DiagnosticTool tool, std::string_view dataCentre);

// The host that trace route and ping go to: "datacenter_address" of the configuration, else
// the host of the update address.
[[nodiscard]] std::string dataCentreAddress(const ConfigTable& table);

// Hands a finished file to the desktop's viewer.
using DocumentOpener = std::function<platform::Status(const platform::Path& file)>;
// The program the default opener starts, named when it cannot be started.
inline constexpr std::string_view desktopOpenerName = "xdg-open";

struct ToolContext {
    std::string dataCentre;
    platform::Path logFile;  // the launcher's log, for the log entry
    DocumentOpener open;     // empty: the desktop's opener
};

// How a run ended: the file shown, or the program that could not be started and why.
struct ToolOutcome {
    platform::Path file;
    std::string failedProgram;  // empty on success
    int error = 0;
    bool stopped = false;  // ended by a stop request: nothing was opened
};

// Runs `tool` to its end on the calling thread and opens its file. `stop` cuts a wait short:
// the running program is killed and nothing is opened.
[[nodiscard]] ToolOutcome runDiagnosticTool(DiagnosticTool tool, const ToolContext& context,
                                            const std::atomic<bool>& stop);

// Shows "error_launch" for a failed outcome (the program's name and the error number); nothing
// for success or a stop.
void reportToolOutcome(LauncherUi& ui, const ToolOutcome& outcome);

// Runs tools on threads of their own, so the caller (the window) goes on while they wait.
// `finished` is called on the tool's thread when it ended. Destroying the runner stops the
// tools still running and waits for their threads.
class DiagnosticToolRunner {
public:
    using Finished = std::function<void(const ToolOutcome&)>;

    DiagnosticToolRunner(ToolContext context, Finished finished);
    ~DiagnosticToolRunner();
    DiagnosticToolRunner(const DiagnosticToolRunner&) = delete;
    DiagnosticToolRunner& operator=(const DiagnosticToolRunner&) = delete;

    void start(DiagnosticTool tool);
    // Tools started and not yet finished.
    [[nodiscard]] int running() const { return running_.load(); }

private:
    ToolContext context_;
    Finished finished_;
    std::atomic<bool> stop_{false};
    std::atomic<int> running_{0};
    std::mutex mutex_;
    std::vector<platform::SystemThread> threads_;
};

}  // namespace launcher
