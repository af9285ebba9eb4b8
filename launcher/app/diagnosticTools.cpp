/*
 * Runs system programs one after another into a temporary file and then opens that file, or opens
 * the launcher's log directly. toolPrograms supplies the commands, runDiagnosticTool carries them
 * out on the calling thread, and DiagnosticToolRunner gives each run its own thread. All runs of
 * one runner share its context and a single stop flag, which is polled while a program is running.
 * The result travels as a ToolOutcome, where an empty failedProgram means there is no error to
 * show.
 */
#include "launcher/app/diagnosticTools.h"

#include <chrono>

#include "config/configTable.h"
#include "config/textEncoding.h"
#include "engine/messageBox.h"
#include "kernel/logs.h"
#include "platform/plainFile.h"
#include "platform/process.h"
#include "platform/systemFolders.h"

namespace launcher {

namespace {

// Linux ping goes on until stopped; four echoes, as the Windows one sends.
constexpr std::string_view pingCount = "4";
// How often a waiting tool looks at the stop request.
constexpr auto stopCheckInterval = std::chrono::milliseconds(100);

// "host" of "scheme://host:port/path"; "[v6]" loses its brackets.
std::string hostOf(std::string_view address) {
    if (const std::size_t scheme = address.find("://"); scheme != std::string_view::npos)
        address.remove_prefix(scheme + 3);
    address = address.substr(0, address.find('/'));
    if (!address.empty() && address.front() == '[') {
        const std::size_t close = address.find(']');
        // For "[::1]:80" the bracket closes at index 4, so three characters from index 1 give
        // "::1". If the closing bracket is missing, everything after the opening one is taken.
        return std::string(address.substr(1, close == std::string_view::npos ? close : close - 1));
    }
    // The two searches agree when there is one colon or none, and then a port is cut off. Several
    // colons mean a bare IPv6 address such as "fe80::1", which stays whole.
    if (address.find(':') == address.rfind(':'))
        address = address.substr(0, address.find(':'));
    return std::string(address);
}

std::string commandText(const ToolProgram& program) {
    std::string text = "$ " + program.program;
    for (const std::string& argument : program.arguments)
        text += " " + argument;
    return text + "\n";
}

platform::Status appendText(const platform::Path& file, std::string_view text) {
    auto opened = platform::PlainFile::openForAppending(file);
    return opened ? opened->writeOnce(text) : opened.status();
}

ToolOutcome failed(std::string program, int error) {
    ToolOutcome outcome;
    outcome.failedProgram = std::move(program);
    outcome.error = error;
    return outcome;
}

ToolOutcome openFile(const platform::Path& file, const ToolContext& context) {
    const platform::Status opened =
        context.open ? context.open(file) : platform::openWithDesktop(file.string());
    if (!opened)
        return failed(std::string(desktopOpenerName), opened.error());
    ToolOutcome outcome;
    outcome.file = file;
    return outcome;
}

}  // namespace

std::vector<ToolProgram> toolPrograms(DiagnosticTool tool, std::string_view dataCentre) {
    const std::string host(dataCentre);
    switch (tool) {
        case DiagnosticTool::graphics:
            return {{"glxinfo", {"-B"}}};
        case DiagnosticTool::systemInfo:
            return {{"uname", {"-a"}}, {"lscpu", {}}, {"lsblk", {}}, {"free", {}}};
        case DiagnosticTool::firewallRules:
            return {{"nft", {"list", "ruleset"}}};
        case DiagnosticTool::traceRoute:
            return {{"traceroute", {host}}};
        case DiagnosticTool::ping:
            return {{"ping", {"-c", std::string(pingCount), host}}};
        case DiagnosticTool::launcherLog:
            break;
    }
    return {};
}

std::string dataCentreAddress(const ConfigTable& table) {
    std::string address = lookupNarrow(table, configKeys::dataCentreAddress);
    // A value starting with '-' would reach the tools as an option.
    if (!address.empty() && address.front() != '-')
        return address;
    // Only a value refused for its leading '-' is logged; an empty one falls through to the update
    // address silently.
    if (!address.empty())
        LOG(LL_ERROR, "Ignored the data-centre address '%s'", address.c_str());
    return hostOf(lookupNarrow(table, configKeys::updatesAddress));
}

ToolOutcome runDiagnosticTool(DiagnosticTool tool, const ToolContext& context,
                              const std::atomic<bool>& stop) {
    if (tool == DiagnosticTool::launcherLog)
        return openFile(context.logFile, context);
    const std::vector<ToolProgram> programs = toolPrograms(tool, context.dataCentre);
    auto file = platform::createTemporaryFile(diagnosticFilePrefix);
    if (!file) {
        LOG(LL_ERROR, "Cannot create a temporary file (error code %i)", file.error());
        // front() needs a non-empty list: the launcher log, the one tool without programs, has
        // already returned above.
        return failed(programs.front().program, file.error());
    }
    LOG(LL_INFO, "Diagnostic tool %d writes %s", static_cast<int>(tool), file->string().c_str());
    platform::StartOptions options;
    options.outputFile = *file;
    // The command line is written before the program starts, so it stands above that program's
    // output in the shared file.
    for (const ToolProgram& program : programs) {
        (void)appendText(*file, commandText(program));
        auto started = platform::Process::startArgv(program.program, program.arguments, options);
        if (!started) {
            LOG(LL_ERROR, "Cannot start %s (error code %i)", program.program.c_str(), started.error());
            // One program that cannot start ends the whole run: if lscpu is missing, lsblk and
            // free are not tried and the file with uname's output is not opened.
            return failed(program.program, started.error());
        }
        // A wait that times out means the program is still running, so a stop request is noticed
        // within about 100 ms. The exit code is not examined: a program that ends with an error
        // still has its output shown.
        while (started->wait(stopCheckInterval) == platform::WaitResult::TimedOut) {
            if (stop.load()) {
                (void)started->kill();
                (void)started->wait();
                // failedProgram stays empty here, which keeps reportToolOutcome silent about a
                // stop.
                ToolOutcome outcome;
                outcome.stopped = true;
                return outcome;
            }
        }
        (void)appendText(*file, "\n");
    }
    return openFile(*file, context);
}

void reportToolOutcome(LauncherUi& ui, const ToolOutcome& outcome) {
    if (outcome.failedProgram.empty())
        return;
    showError(ui, "error_launch",
              {{u"<filename>", toUtf16(outcome.failedProgram)}, {u"<errcode>", decimalText(outcome.error)}});
}

DiagnosticToolRunner::DiagnosticToolRunner(ToolContext context, Finished finished)
    : context_(std::move(context)), finished_(std::move(finished)) {}

DiagnosticToolRunner::~DiagnosticToolRunner() {
    // The flag must be set before joining, or the join would last until the tools end by
    // themselves. The threads use this object's members, so they have to be finished before those
    // are destroyed. The mutex is held during the joins, so the finished callback must not call
    // start(): it would wait for the lock while this waits for its thread.
    stop_.store(true);
    std::lock_guard lock(mutex_);
    for (platform::SystemThread& thread : threads_)
        thread.join();
}

void DiagnosticToolRunner::start(DiagnosticTool tool) {
    // Counted before the thread exists, so running() includes the tool as soon as start() returns,
    // unless it has already finished.
    running_.fetch_add(1);
    std::lock_guard lock(mutex_);
    // Ended threads stay in the vector until the destructor joins them.
    threads_.emplace_back([this, tool] {
        const ToolOutcome outcome = runDiagnosticTool(tool, context_, stop_);
        if (finished_)
            finished_(outcome);
        // Lowered after the callback, so a tool still counts as running while its outcome is being
        // handled.
        running_.fetch_sub(1);
    });
}

}  // namespace launcher
