#pragma once
// Starting a program with raised rights through pkexec.

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace platform {

// The Windows error for a dismissed elevation prompt; pkexec's exit 126 maps to it.
inline constexpr int kElevationCancelled = 1223;
// pkexec's exit 127: not authorised, no authentication agent, or pkexec itself failed.
inline constexpr int kElevationRefused = EPERM;

struct ElevationOptions {
    std::filesystem::path elevator = "pkexec";  // replaceable for tests
    // How long to wait for the prompt's answer before counting the start as done.
    std::chrono::milliseconds promptTimeout = std::chrono::minutes(5);
    // pkexec starts the program with a clean environment, so a window could not reach the
    // display: these variables, where set, travel through env(1). Empty when a polkit action
    // for the program keeps them itself.
    std::vector<std::string> keptVariables{"DISPLAY", "XAUTHORITY"};
};

// The elevator's arguments: the program and `arguments` (split by splitCommandLine), behind
// "/usr/bin/env NAME=VALUE..." for the kept variables that are set.
[[nodiscard]] std::vector<std::string> elevatorArguments(const std::filesystem::path& program,
                                                         std::string_view arguments,
                                                         const ElevationOptions& options);

// Starts `program` with `arguments` through the elevator and waits until the elevator has
// handed over to the program (its process name changes) or ended. Errors: kElevationCancelled
// when the prompt was dismissed, kElevationRefused when the elevator refused or failed, the
// start's error (ENOENT: no elevator) when it could not run, ETIMEDOUT when nobody answered.
Result<Process> startElevated(const std::filesystem::path& program, std::string_view arguments,
                              const ElevationOptions& options = {});

}  // namespace platform
