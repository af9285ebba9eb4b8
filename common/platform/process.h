#pragma once
// Child processes, the program's own path and the current folder.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ownedHandle.h"
#include "platform/result.h"

namespace platform {

// The exit code a process reports while it still runs, as on Windows.
inline constexpr std::uint32_t kStillActive = 259;

Result<std::filesystem::path> ownExecutablePath();
Result<std::filesystem::path> currentFolder();
Status setCurrentFolder(const std::filesystem::path& folder);

// Splits an argument string by the Windows command-line rules: blanks and tabs separate
// arguments; double quotes group (and are removed); 2n backslashes before a quote give n
// backslashes and the quote acts, 2n+1 give n backslashes and a literal quote; backslashes
// elsewhere are literal; "" inside quotes is a literal quote.
std::vector<std::string> splitCommandLine(std::string_view arguments);

enum class WaitResult : unsigned char { Exited, TimedOut, Failed };
// Windows codes so callers can log them as the launcher does: idle 0, time-out 258, failed.
enum class IdleResult : std::uint32_t { Idle = 0, TimedOut = 258, Failed = 0xFFFFFFFF };

// Waits for a process that is not our child (the program that started us, say) to end.
// Exited also when no process has that id; TimedOut when it still runs after `limit`.
WaitResult waitForProcessEnd(std::uint32_t id, std::chrono::milliseconds limit);

struct StartOptions {
    std::filesystem::path workingFolder{};  // empty: the caller's current folder
    // Not empty: the child's standard output and error are appended to this file (an absolute
    // path; created when missing) instead of going where the parent's go.
    std::filesystem::path outputFile{};
};

// A started child. Move-only. Dropping a child that still runs leaves it running and reaps
// it in the background, so no zombie stays behind.
class Process {
public:
    Process() = default;
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;

    // Starts `program` (a path; a name without `/` is searched in PATH) with `arguments`
    // split by splitCommandLine; argv[0] is the program as given. The child gets only the
    // standard streams of the parent. Errors: ENOENT, EACCES, ENOEXEC, ... from the start.
    static Result<Process> start(const std::filesystem::path& program, std::string_view arguments,
                                 const StartOptions& options = {});
    // Same with arguments already split.
    static Result<Process> startArgv(const std::filesystem::path& program,
                                     const std::vector<std::string>& arguments,
                                     const StartOptions& options = {});

    bool valid() const { return id_ > 0; }
    std::uint32_t id() const { return std::uint32_t(id_); }

    // Waits until the process ends or the time runs out.
    WaitResult wait(std::chrono::milliseconds timeout);
    WaitResult wait();  // without limit
    bool isRunning();
    // kStillActive while it runs; the exit status when it ended normally; 128 + the signal
    // number when a signal ended it. POSIX keeps 8 bits: exit(-1) reads as 255.
    Result<std::uint32_t> exitCode();

    // There is no input queue to watch here: the child counts as idle as soon as it has slept
    // for 100 ms without using CPU time (waiting for input, a timer or a window event), and
    // at the latest when it is still alive after `timeout`. An ended child gives Failed, at once.
    IdleResult waitForInputIdle(std::chrono::milliseconds timeout);

    Status kill();  // SIGKILL

private:
    // A child not yet collected. Closing it leaves the child running and collects its exit in
    // the background, so no zombie stays behind.
    struct ChildPolicy {
        using Value = int;
        static constexpr int empty() noexcept { return -1; }
        static void close(int id) noexcept;
    };

    bool reap(bool block);
    int id_ = -1;  // kept after the child is collected
    OwnedHandle<ChildPolicy> child_;
    Descriptor pidfd_;
    bool exited_ = false;
    bool lost_ = false;  // collected elsewhere: the exit code is unknown
    int status_ = 0;
};

}  // namespace platform
