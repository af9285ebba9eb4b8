#include "platform/ownedHandle.h"

#include <sys/mman.h>
#include <unistd.h>

namespace platform {

void DescriptorPolicy::close(int descriptor) noexcept {
    // Linux frees the descriptor even when close reports EINTR: never retry.
    ::close(descriptor);
}

void MappingPolicy::close(MappedPages pages) noexcept {
    ::munmap(pages.base, pages.size);
}

}  // namespace platform
