#include "platform/ownProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/posix/argumentVector.h"

namespace platform {

namespace {

// Marks every descriptor above the standard streams close-on-exec and answers the ones that
// lacked the flag, so that a failed exec can leave them as they were.
std::vector<int> markCloseOnExec() {
    std::vector<int> marked;
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr)
        return marked;
    const int own = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        const int fd = std::atoi(entry->d_name);
        if (fd <= STDERR_FILENO || fd == own)
            continue;
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && (flags & FD_CLOEXEC) == 0 && ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0)
            marked.push_back(fd);
    }
    ::closedir(folder);
    return marked;
}

}  // namespace

std::uint32_t currentProcessId() {
    return static_cast<std::uint32_t>(::getpid());
}

bool runningAsRoot() {
    return ::geteuid() == 0;
}

Status replaceProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    if (program.empty())
        return Status::failure(ENOENT);
    const std::string programText = program.string();
    std::vector<char*> argv = argumentVector(programText, arguments);

    // What the new image must not inherit: open descriptors (file locks, mutex names, sockets),
    // ignored signals and the blocked set. Caught signals fall back to default by themselves.
    (void)std::fflush(nullptr);
    const std::vector<int> marked = markCloseOnExec();
    std::vector<int> ignored;
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction action {};
        if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN &&
            (action.sa_flags & SA_SIGINFO) == 0) {
            ::signal(signal, SIG_DFL);
            ignored.push_back(signal);
        }
    }
    sigset_t none, blocked;
    sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, &blocked);

    if (searchedOnPath(programText))
        ::execvp(programText.c_str(), argv.data());
    else
        ::execv(programText.c_str(), argv.data());
    const int error = errno;

    ::pthread_sigmask(SIG_SETMASK, &blocked, nullptr);
    for (const int signal : ignored)
        ::signal(signal, SIG_IGN);
    for (const int fd : marked)
        (void)::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) & ~FD_CLOEXEC);
    return Status::failure(error);
}

}  // namespace platform
