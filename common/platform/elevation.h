#pragma once
// Starting a program with raised rights through pkexec.

#include <chrono>
#include <filesystem>
#include <string_view>

#include "platform/process.h"

namespace platform {

// The Windows error for a refused elevation prompt; pkexec's "dismissed" or "not
// authorised" exits (126, 127) map to it.
inline constexpr int kElevationCancelled = 1223;

struct ElevationOptions {
    std::filesystem::path elevator = "pkexec";  // replaceable for tests
    // How long to wait for the prompt's answer before counting the start as done.
    std::chrono::milliseconds promptTimeout = std::chrono::minutes(5);
};

// Starts `program` with `arguments` (split by splitCommandLine) through the elevator and
// waits until the elevator has handed over to the program (its process name changes) or
// ended. Errors: kElevationCancelled when the prompt was refused, ENOENT when there is no
// elevator, ECHILD when the elevator failed otherwise, ETIMEDOUT when nobody answered.
Result<Process> startElevated(const std::filesystem::path& program, std::string_view arguments,
                              const ElevationOptions& options = {});

}  // namespace platform
