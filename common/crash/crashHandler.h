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

// Minidump types, as flags: what a dump holds besides the threads with their stacks, the modules
// and the exception. The default holds the process's whole writable memory and a description of
// every mapping; a normal dump only what a stack trace needs.
inline constexpr uint32_t kDumpNormal = 0;
inline constexpr uint32_t kDumpWithFullMemory = 0x0002;
inline constexpr uint32_t kDumpWithFullMemoryInfo = 0x0800;
inline constexpr uint32_t kDumpDefault = 0x1907;
void setDumpType(uint32_t type);
[[nodiscard]] uint32_t dumpType();

// Installs the failure hooks: the fault-signal handlers on an alternate stack, the abort-signal
// handler and the pure-virtual-call and terminate handlers. Installing twice does nothing.
void installFailureHooks();

// Shows the "EXCEPTION OCCURED" box with the caption and text and returns once the player has
// closed it; false when no box could be shown. The helper calls it; the program provides it,
// since the crash handler itself has no user interface.
using CrashBox = bool (*)(const char* caption, const std::string& text);

// Whether a crash of this process ends in a message box (the window shell runs) rather than on
// the standard error (headless, the default).
void setCrashBoxShown(bool shown);

// main() calls this first: answers true and sets exitCode when the process was started as the
// helper (its work is then done), false otherwise. The helper of a crash that is to be shown in
// a box uses showBox for it, when given.
[[nodiscard]] bool runHelperIfRequested(int argc, const char* const* argv, int& exitCode,
                                        CrashBox showBox = nullptr);

// Writes the call stack of thread threadId of this process (0: the calling thread) as one
// level-1 record from "ProcessException::ShowCallStack" under the caption.
void showCallStack(uint32_t threadId, const char* caption);

// How long the report of a stack overflow waits after its summary. Tests shorten it.
void setStackOverflowDelay(std::chrono::milliseconds delay);

}  // namespace crash
