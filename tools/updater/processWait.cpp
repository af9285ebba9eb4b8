#include "updater/processWait.h"

#include <cerrno>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace updater {

// A process descriptor, not polling on the id: an id can be reused by a new process once the
// old one is gone, a descriptor cannot.
ProcessWait waitForProcessEnd(std::uint32_t id, std::chrono::milliseconds limit) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(id), 0));
    if (fd < 0)
        return errno == ESRCH ? ProcessWait::ended : ProcessWait::failed;
    pollfd entry{fd, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&entry, 1, static_cast<int>(limit.count()));
    } while (ready < 0 && errno == EINTR);
    ::close(fd);
    if (ready < 0)
        return ProcessWait::failed;
    return ready == 0 ? ProcessWait::stillRunning : ProcessWait::ended;
}

}  // namespace updater
