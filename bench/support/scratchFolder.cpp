/*
 * Makes a uniquely named work folder and removes it on destruction unless it was kept. An empty
 * path marks a folder that was never created, and the destructor then does nothing.
 */
#include "support/scratchFolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace benchsupport {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder(std::string_view prefix) {
    std::error_code error;
    const fs::path temporary = fs::temp_directory_path(error);
    if (error) {
        std::fprintf(stderr, "no temporary directory: %s\n", error.message().c_str());
        return;
    }
    // mkdtemp replaces the six X's in place, so the string must be writable.
    std::string pattern = (temporary / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "cannot create %s: %s\n", pattern.c_str(), std::strerror(errno));
        return;
    }
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    if (path_.empty())
        return;
    if (kept_) {
        std::printf("work folder kept: %s\n", path_.c_str());
        return;
    }
    std::error_code ignored;
    // The error_code overload reports failure without throwing a filesystem error out of the
    // destructor.
    fs::remove_all(path_, ignored);
}

void settle(const fs::path& folder) {
    // syncfs takes any descriptor on the file system; the folder's own will do.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::syncfs(fd);
        ::close(fd);
    }
}

}  // namespace benchsupport
