/*
 * Runs a program through an elevator process and tells from outside when the prompt has been
 * answered. startElevated spawns the elevator with the vector from elevatorArguments, then polls
 * every 20 ms. An exit is turned into an error or a success, and a changed process name counts as
 * the handover.
 */
#include "platform/elevation.h"

#include <cstdlib>
#include <thread>

#include "platform/files.h"

namespace platform {

namespace {

// The kernel's 15-character process name.
std::string processName(std::uint32_t pid) {
    Result<std::string> comm =
        readWholeTextFile("/proc/" + std::to_string(pid) + "/comm", ShareRead | ShareWrite, 64);
    if (!comm)
        return {};
    std::string name = std::move(*comm);
    while (!name.empty() && name.back() == '\n')
        name.pop_back();
    return name;
}

}  // namespace

std::vector<std::string> elevatorArguments(const std::filesystem::path& program, std::string_view arguments,
                                           const ElevationOptions& options) {
    std::vector<std::string> argv;
    for (const std::string& name : options.keptVariables) {
        if (const char* value = std::getenv(name.c_str())) {
            // env goes in only with the first variable found set, so with none set the program
            // itself comes first. DISPLAY=:0 alone gives /usr/bin/env, DISPLAY=:0, then the
            // program.
            if (argv.empty())
                argv.emplace_back("/usr/bin/env");
            argv.push_back(name + "=" + value);
        }
    }
    argv.push_back(program.string());
    for (std::string& argument : splitCommandLine(arguments))
        argv.push_back(std::move(argument));
    return argv;
}

Result<Process> startElevated(const std::filesystem::path& program, std::string_view arguments,
                              const ElevationOptions& options) {
    Result<Process> started =
        Process::startArgv(options.elevator, elevatorArguments(program, arguments, options));
    if (!started)
        return started;
    Process& elevator = *started;

    // posix_spawn returns after the exec, so the child already carries the elevator's name;
    // another name means the elevator has become the program.
    const std::string elevatorName = processName(elevator.id());
    // A steady clock keeps the wait the same length when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + options.promptTimeout;
    for (;;) {
        if (!elevator.isRunning()) {
            Result<std::uint32_t> code = elevator.exitCode();
            if (!code)
                return code.status();
            // 126: the prompt was dismissed; 127: not authorised, no agent, or pkexec failed.
            if (*code == 126)
                return Result<Process>::failure(kElevationCancelled);
            if (*code == 127)
                return Result<Process>::failure(kElevationRefused);
            return started;  // the program ran and has already ended
        }
        const std::string name = processName(elevator.id());
        // An empty name means it could not be read and proves nothing, so polling goes on. With
        // kept variables the first new name may be that of env, which counts too.
        if (!name.empty() && name != elevatorName)
            return started;
        if (std::chrono::steady_clock::now() >= deadline) {
            (void)elevator.kill();
            return Result<Process>::failure(ETIMEDOUT);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace platform
