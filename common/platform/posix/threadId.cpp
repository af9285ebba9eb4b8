/*
 * Asks the kernel for the calling thread's id, and checks an id by looking for its entry under
 * this process's tasks in /proc.
 */
#include "platform/threadId.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

namespace platform {

std::uint32_t systemThreadId() noexcept {
    return static_cast<std::uint32_t>(::syscall(SYS_gettid));
}

bool threadAlive(std::uint32_t threadId) noexcept {
    if (threadId == 0)
        return false;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%u", threadId);
    return ::access(path, F_OK) == 0;
}

}  // namespace platform
