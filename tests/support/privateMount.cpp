/*
 * Gives a thread its own view of the mounts, then puts size-limited tmpfs mounts on folders in it.
 * enterPrivateMounts has to succeed before a TmpfsMount is built, and the mount lasts as long as
 * that object.
 */
#include "support/privateMount.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace testsupport {

bool enterPrivateMounts(std::string& error) {
    static bool entered = false;
    static std::string why;
    // Either outcome is remembered: a failure fills why, so it is reported again rather than
    // retried.
    if (!entered && why.empty()) {
        if (::geteuid() != 0) {
            why = "private mounts need root";
        } else if (::unshare(CLONE_NEWNS) != 0) {
            why = std::string("unshare: ") + std::strerror(errno);
        } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            why = std::string("making / private: ") + std::strerror(errno);
        } else {
            // Reached once / is private too; with shared propagation, mounts made here could still
            // spread to the parent namespace.
            entered = true;
        }
    }
    error = why;
    return entered;
}

TmpfsMount::TmpfsMount(const std::filesystem::path& folder, std::uint64_t bytes, bool readOnly)
    : folder_(folder) {
    const std::string options = "size=" + std::to_string(bytes);
    if (::mount("velmora-test", folder.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, options.c_str()) != 0) {
        error_ = std::string("mount: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

// MNT_DETACH takes the mount off the folder even while files in it are still open.
TmpfsMount::~TmpfsMount() {
    if (mounted_)
        (void)::umount2(folder_.c_str(), MNT_DETACH);
}

}  // namespace testsupport
