#pragma once
// The crash handler of the launcher. A fatal fault (a fault signal, abort, a pure virtual call,
// an exception nothing catches, fatalError) stops the faulting thread and hands the work to a
// helper: the launcher's own executable started again with a hidden switch. The helper reads
// the stopped process, writes the report (log, time-stamped file, "cache/launcher/Error.log")
// and the minidump, shows "EXCEPTION OCCURED", and the crashed process then ends with 0.
#include <chrono>
#include <cstdint>
#include <string>

namespace crash {

// The switch that turns the executable into the helper.
inline constexpr const char* kHelperSwitch = "/crashhelper";

// Where minidumps go: a path beginning with '/' is taken as it is, any other one is taken
// relative to the current folder (at most 1023 characters).
void setDumpFolder(const std::string& folder);
[[nodiscard]] std::string dumpFolder();

// Installs the failure hooks: the fault-signal handlers on an alternate stack, the abort-signal
// handler and the pure-virtual-call and terminate handlers. Installing twice does nothing.
void installFailureHooks();

// main() calls this first: answers true and sets exitCode when the process was started as the
// helper (its work is then done), false otherwise.
[[nodiscard]] bool runHelperIfRequested(int argc, const char* const* argv, int& exitCode);

// Writes the call stack of thread threadId of this process (0: the calling thread) as one
// level-1 record from "ProcessException::ShowCallStack" under the caption.
void showCallStack(uint32_t threadId, const char* caption);

// How long the report of a stack overflow waits after its summary. Tests shorten it.
void setStackOverflowDelay(std::chrono::milliseconds delay);

}  // namespace crash
