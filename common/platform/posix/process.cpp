/*
 * Starts child processes, follows them to their end and answers questions about the own process. A
 * command line is split into arguments, spawned with a clean signal state and few descriptors, and
 * becomes a Process holding the pid, the duty to collect the child and, where available, a pidfd.
 * Waiting, the running check and the exit code all go through reap, which collects the child once
 * and keeps its status. A Process dropped earlier leaves that duty to a background thread.
 */
#include "platform/process.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <type_traits>
#include <unistd.h>

#include "platform/posix/argumentVector.h"
#include "platform/systemThread.h"

extern char** environ;

namespace platform {

static_assert(std::is_same_v<pid_t, int>, "Process keeps the id as an int");

Result<std::filesystem::path> ownExecutablePath() {
    std::string buffer(256, '\0');
    for (;;) {
        // readlink cuts a long path silently and writes no terminator. A result that fills the
        // buffer may therefore be cut: 256 bytes in a buffer of 256 means another try with 512.
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return Result<std::filesystem::path>::fromErrno();
        if (std::size_t(length) < buffer.size()) {
            buffer.resize(std::size_t(length));
            // After a self-update replaced the running file the kernel appends " (deleted)";
            // the place is still the right one.
            constexpr std::string_view kDeleted = " (deleted)";
            // The suffix goes only when no file has the full name, since a program may really be
            // called that.
            struct stat info {};
            if (buffer.ends_with(kDeleted) && ::lstat(buffer.c_str(), &info) != 0)
                buffer.resize(buffer.size() - kDeleted.size());
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

Result<std::filesystem::path> currentFolder() {
    std::string buffer(256, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size())) {
            // getcwd ends the path with a zero byte inside the larger buffer; the rest is cut off
            // here. ERANGE is the one error that a larger buffer cures.
            buffer.resize(std::char_traits<char>::length(buffer.c_str()));
            return std::filesystem::path(buffer);
        }
        if (errno != ERANGE)
            return Result<std::filesystem::path>::fromErrno();
        buffer.resize(buffer.size() * 2);
    }
}

Status setCurrentFolder(const std::filesystem::path& folder) {
    if (::chdir(folder.c_str()) != 0)
        return Status::fromErrno();
    return {};
}

// Blanks separate arguments unless quoted. Backslashes are special only in front of a quote: there
// each pair gives one backslash, and an odd one left over makes the quote literal. So a\"b gives
// a"b, while C:\dir\x keeps its backslashes. A quote left open runs to the end of the text.
std::vector<std::string> splitCommandLine(std::string_view text) {
    std::vector<std::string> arguments;
    std::size_t i = 0;
    const std::size_t n = text.size();
    auto blank = [](char c) {
        return c == ' ' || c == '\t';
    };
    for (;;) {
        while (i < n && blank(text[i]))
            ++i;
        if (i == n)
            break;
        std::string argument;
        bool quoted = false;
        while (i < n && (quoted || !blank(text[i]))) {
            const char c = text[i];
            if (c == '\\') {
                std::size_t count = 0;
                while (i < n && text[i] == '\\')
                    ++count, ++i;
                if (i < n && text[i] == '"') {
                    // With an even count the quote is not consumed here; the next round sees it
                    // and toggles quoting. Three backslashes and a quote give one backslash and a
                    // literal quote.
                    argument.append(count / 2, '\\');
                    if (count % 2 == 1) {
                        argument += '"';
                        ++i;
                    }
                } else {
                    argument.append(count, '\\');
                }
            } else if (c == '"') {
                // Inside quotes a doubled quote stands for one and quoting goes on: "a""b c" is
                // the single argument a"b c.
                if (quoted && i + 1 < n && text[i + 1] == '"') {
                    argument += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                argument += c;
                ++i;
            }
        }
        // Pushed even when empty, so that "" passes an empty argument.
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

// ---- Process ----

namespace {

// Answers -1 when the headers or the kernel lack the call; Process::wait then falls back to
// sleeping between checks.
int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0)
        return int(fd);  // close-on-exec already
#else
    (void)pid;
#endif
    return -1;
}

// Ties the spawn structures to a scope, so that every early return in startArgv releases them.
// Copying is off because two owners would destroy the same structures twice.
class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

}  // namespace

Result<Process> Process::start(const std::filesystem::path& program, std::string_view arguments,
                               const StartOptions& options) {
    return startArgv(program, splitCommandLine(arguments), options);
}

// Nothing runs until the spawn call: the steps before it only record what the child is to do.
// These functions return the error number directly instead of setting errno.
Result<Process> Process::startArgv(const std::filesystem::path& program,
                                   const std::vector<std::string>& arguments, const StartOptions& options) {
    if (program.empty())
        return Result<Process>::failure(ENOENT);
    SpawnSetup setup;
    // Only the standard streams travel to the child: an inherited descriptor would carry our
    // file locks and mutex names into it.
    if (int error = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3))
        return Result<Process>::failure(error);
    if (!options.workingFolder.empty()) {
        if (int error = posix_spawn_file_actions_addchdir_np(&setup.actions, options.workingFolder.c_str()))
            return Result<Process>::failure(error);
    }
    // The child performs file actions in the order they were added. The folder change comes first,
    // so a relative output path is resolved in the working folder, and the duplication comes last
    // because it copies the descriptor just opened. Both streams then share one appending file.
    if (!options.outputFile.empty()) {
        if (int error =
                posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, options.outputFile.c_str(),
                                                 O_WRONLY | O_CREAT | O_APPEND, 0644))
            return Result<Process>::failure(error);
        if (int error = posix_spawn_file_actions_adddup2(&setup.actions, STDOUT_FILENO, STDERR_FILENO))
            return Result<Process>::failure(error);
    }
    // The child starts with default signal handling and nothing blocked, whatever this
    // thread has set.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &all);
    // The mask and the default set take effect only with these flags.
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const std::string programText = program.string();
    std::vector<char*> argv = argumentVector(programText, arguments);

    pid_t pid = -1;
    const int error =
        searchedOnPath(programText)
            ? posix_spawnp(&pid, programText.c_str(), &setup.actions, &setup.attributes, argv.data(), environ)
            : posix_spawn(&pid, programText.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
    if (error)
        return Result<Process>::failure(error);
    Process process;
    // The pid serves for signals and waitpid, child_ carries the duty to collect the child, and
    // pidfd_ may stay invalid without making the start fail.
    process.id_ = pid;
    process.child_.reset(pid);
    process.pidfd_.reset(openPidfd(pid));
    return process;
}

// Works for processes that are not our children too, as it only watches for the end and collects
// no exit code.
WaitResult waitForProcessEnd(std::uint32_t id, std::chrono::milliseconds limit) {
    // A process descriptor, not polling on the id: an id can be reused by a new process once
    // the old one is gone, a descriptor cannot.
    const Descriptor fd(static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(id), 0)));
    // ESRCH means that no such process exists, which counts as having ended.
    if (!fd.valid())
        return errno == ESRCH ? WaitResult::Exited : WaitResult::Failed;
    // A process descriptor becomes readable when its process terminates.
    pollfd entry{fd.get(), POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&entry, 1, static_cast<int>(limit.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready < 0)
        return WaitResult::Failed;
    return ready == 0 ? WaitResult::TimedOut : WaitResult::Exited;
}

// The source is left with id -1, so its wait answers Failed and its exitCode EBADF, and it can no
// longer touch the child.
Process::Process(Process&& other) noexcept
    : id_(std::exchange(other.id_, -1)),
      child_(std::move(other.child_)),
      pidfd_(std::move(other.pidfd_)),
      exited_(std::exchange(other.exited_, false)),
      lost_(std::exchange(other.lost_, false)),
      status_(other.status_) {}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        pidfd_ = std::move(other.pidfd_);
        child_ = std::move(other.child_);
        id_ = std::exchange(other.id_, -1);
        exited_ = std::exchange(other.exited_, false);
        lost_ = std::exchange(other.lost_, false);
        status_ = other.status_;
    }
    return *this;
}

void Process::ChildPolicy::close(int id) noexcept {
    int status = 0;
    // Nonzero means the child was collected just now or cannot be waited for; either way nothing
    // is left to do. Zero means it still runs.
    if (::waitpid(id, &status, WNOHANG) != 0)
        return;
    // Still running: it goes on, and a background waiter collects its exit.
    SystemThread([id] {
        int status = 0;
        // Blocks until the child ends; uncollected it would stay a zombie for as long as this
        // process lives.
        while (::waitpid(id, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

// True once the child is gone. The result is kept in exited_, lost_ and status_, and the first
// test matters: after collection the system may give the pid to another process, so waitpid must
// not be asked again.
bool Process::reap(bool block) {
    if (exited_)
        return true;
    if (id_ <= 0)
        return false;
    for (;;) {
        int status = 0;
        const pid_t result = ::waitpid(id_, &status, block ? 0 : WNOHANG);
        if (result == id_) {
            exited_ = true;
            status_ = status;
            (void)child_.release();  // collected: nothing left to close
            return true;
        }
        // Possible only without blocking: the child exists but has not ended.
        if (result == 0)
            return false;
        if (errno == EINTR)
            continue;
        // Somebody else collected it (or SIGCHLD is ignored): gone, code unknown.
        exited_ = true;
        lost_ = true;
        (void)child_.release();
        return true;
    }
}

WaitResult Process::wait(std::chrono::milliseconds timeout) {
    if (id_ <= 0)
        return WaitResult::Failed;
    // A child that has already ended is reported even with a zero or negative timeout.
    if (reap(false))
        return WaitResult::Exited;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        // Rounded up: a truncated remainder would end the wait before its time.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // One last look, for a child that ended as the time ran out.
        if (left.count() <= 0)
            return reap(false) ? WaitResult::Exited : WaitResult::TimedOut;
        if (pidfd_.valid()) {
            pollfd entry{pidfd_.get(), POLLIN, 0};
            // Capped so that the value fits poll's int; a longer wait just takes further rounds.
            // Whatever woke poll, reap decides below.
            const int slice = int(std::min<long long>(left.count(), 1'000'000));
            if (::poll(&entry, 1, slice) < 0 && errno != EINTR)
                return WaitResult::Failed;
        } else {
            // No pidfd (old kernel, seccomp): poll the child with growing pauses.
            std::this_thread::sleep_for(std::min(pause, left));
            // Pauses run 1, 2, 4, 8, 16 and then 20 ms: short children are noticed quickly, long
            // ones cost little.
            pause = std::min(pause * 2, std::chrono::milliseconds(20));
        }
        if (reap(false))
            return WaitResult::Exited;
    }
}

// Answers Exited also when the exit status was lost; exitCode tells the difference.
WaitResult Process::wait() {
    if (id_ <= 0)
        return WaitResult::Failed;
    reap(true);
    return WaitResult::Exited;
}

// Not a pure query: a child found to have ended is collected here.
bool Process::isRunning() {
    return id_ > 0 && !reap(false);
}

// Never blocks. Exit code 3 gives 3, death by SIGKILL (signal 9) gives 128 + 9 = 137, and a child
// still running gives kStillActive.
Result<std::uint32_t> Process::exitCode() {
    if (id_ <= 0)
        return Result<std::uint32_t>::failure(EBADF);
    if (!reap(false))
        return kStillActive;
    // status_ was never filled in this case, so it must not be decoded.
    if (lost_)
        return Result<std::uint32_t>::failure(ECHILD);
    if (WIFEXITED(status_))
        return std::uint32_t(WEXITSTATUS(status_));
    if (WIFSIGNALED(status_))
        return std::uint32_t(128 + WTERMSIG(status_));
    return Result<std::uint32_t>::failure(ECHILD);
}

namespace {

// A child counts as settled once it has slept this long without using CPU time.
constexpr auto settleTime = std::chrono::milliseconds(100);
// Time between two looks at the child, and so the precision with which a quiet spell is measured.
constexpr auto settleSample = std::chrono::milliseconds(10);

// The CPU time (user and system, in clock ticks) and the run state of a process, from
// /proc/PID/stat; false when it cannot be read.
bool readCpuUse(pid_t pid, unsigned long long& ticks, char& state) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    // The e flag sets close-on-exec, so a program started meanwhile by another thread does not
    // inherit the file.
    std::FILE* file = std::fopen(path, "re");
    if (file == nullptr)
        return false;
    char line[1024];
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    // The program name in parentheses may hold anything: the fields start after the last ')'.
    const char* fields = read ? std::strrchr(line, ')') : nullptr;
    // Ten fields between the state and the two times are skipped; sscanf does not count skipped
    // ones, hence 3 for success.
    unsigned long long user = 0, system = 0;
    if (fields == nullptr || std::sscanf(fields + 1, " %c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu",
                                         &state, &user, &system) != 3)
        return false;
    ticks = user + system;
    return true;
}

}  // namespace

// Watches CPU use from outside, since the child gives no signal of its own. If the ticks stay the
// same and the state stays S from one sample on, the first sample at least 100 ms later answers
// Idle.
IdleResult Process::waitForInputIdle(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    unsigned long long lastTicks = 0;
    char state = 0;
    bool sampled = false;
    auto quietSince = std::chrono::steady_clock::now();
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // This wait is both the pause between samples and the check for an early end: any answer
        // but TimedOut means there is no child left to settle.
        if (wait(std::clamp(left, std::chrono::milliseconds(0), settleSample)) != WaitResult::TimedOut)
            return IdleResult::Failed;
        const auto sampledAt = std::chrono::steady_clock::now();
        unsigned long long ticks = 0;
        if (readCpuUse(id_, ticks, state)) {
            // The first sample has nothing to compare with and only starts the quiet spell. Later,
            // CPU time used or a state other than sleeping starts it anew.
            if (!sampled || ticks != lastTicks || state != 'S') {
                lastTicks = ticks;
                quietSince = sampledAt;
                sampled = true;
            } else if (sampledAt - quietSince >= settleTime) {
                return IdleResult::Idle;
            }
        }
        if (sampledAt >= deadline)
            return IdleResult::Idle;
    }
}

// Only sends the signal; the child still has to be collected by a later wait, isRunning or
// exitCode.
Status Process::kill() {
    if (id_ <= 0)
        return Status::failure(EBADF);
    // Not yet collected, so the pid still names our child (a zombie at worst).
    if (exited_)
        return Status::failure(ESRCH);
    if (::kill(id_, SIGKILL) != 0)
        return Status::fromErrno();
    return {};
}

}  // namespace platform
