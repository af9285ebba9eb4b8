/*
 * Maps a whole file read-only, taking the descriptor and size from PlainFile; the pages stay
 * mapped after that descriptor closes.
 */
#include "platform/mappedFile.h"

#include <sys/mman.h>

#include "platform/plainFile.h"

namespace platform {

Status MappedFile::open(const std::filesystem::path& path, std::uint64_t maxSize) {
    Result<PlainFile> file = PlainFile::openForReading(path);
    if (!file)
        return file.status();
    const std::uint64_t size = file->size();
    if (size > maxSize)
        return Status::failure(EFBIG);
    // mmap refuses a zero length, so an empty file succeeds with no pages held.
    if (size == 0) {
        pages_.reset();
        return {};
    }
    void* area =
        ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, file->nativeHandle(), 0);
    if (area == MAP_FAILED)
        return Status::fromErrno();
    pages_.reset({area, static_cast<std::size_t>(size)});
    return {};
}

}  // namespace platform
