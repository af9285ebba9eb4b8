#include "platform/elevation.h"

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

Result<Process> startElevated(const std::filesystem::path& program, std::string_view arguments,
                              const ElevationOptions& options) {
    std::vector<std::string> argv{program.string()};
    for (std::string& argument : splitCommandLine(arguments))
        argv.push_back(std::move(argument));
    Result<Process> started = Process::startArgv(options.elevator, argv);
    if (!started)
        return started;
    Process& elevator = *started;

    // posix_spawn returns after the exec, so the child already carries the elevator's name;
    // another name means the elevator has become the program.
    const std::string elevatorName = processName(elevator.id());
    const auto deadline = std::chrono::steady_clock::now() + options.promptTimeout;
    for (;;) {
        if (!elevator.isRunning()) {
            Result<std::uint32_t> code = elevator.exitCode();
            if (!code)
                return code.status();
            // 126: the prompt was dismissed; 127: not authorised or the elevator failed.
            if (*code == 126 || *code == 127)
                return Result<Process>::failure(kElevationCancelled);
            return started;  // the program ran and has already ended
        }
        const std::string name = processName(elevator.id());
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
