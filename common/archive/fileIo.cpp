#include "archive/fileIo.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"

namespace {

// An open descriptor of a regular file and its size, or -1.
int openRegular(const std::filesystem::path& path, uint64_t& size) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return -1;
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(descriptor);
        return -1;
    }
    size = static_cast<uint64_t>(status.st_size);
    return descriptor;
}

}  // namespace

InputFile::~InputFile() {
    if (descriptor_ >= 0)
        close(descriptor_);
}

bool InputFile::open(const std::filesystem::path& path) {
    if (descriptor_ >= 0)
        close(descriptor_);
    descriptor_ = openRegular(path, size_);
    return descriptor_ >= 0;
}

bool InputFile::readAt(uint64_t offset, std::span<uint8_t> out) {
    if (descriptor_ < 0 || offset > size_ || out.size() > size_ - offset)
        return false;
    while (!out.empty()) {
        const ssize_t count = pread(descriptor_, out.data(), out.size(), static_cast<off_t>(offset));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;  // the file shrank, or a read error
        out = out.subspan(static_cast<size_t>(count));
        offset += static_cast<uint64_t>(count);
    }
    return true;
}

MappedFile::~MappedFile() {
    if (data_ != nullptr)
        munmap(const_cast<uint8_t*>(data_), size_);
}

bool MappedFile::open(const std::filesystem::path& path, uint64_t maxSize) {
    uint64_t size = 0;
    const int descriptor = openRegular(path, size);
    if (descriptor < 0)
        return false;
    bool ok = size <= maxSize;
    void* area = nullptr;
    if (ok && size > 0) {
        area = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, descriptor, 0);
        ok = area != MAP_FAILED;
    }
    close(descriptor);
    if (!ok)
        return false;
    if (data_ != nullptr)
        munmap(const_cast<uint8_t*>(data_), size_);
    data_ = static_cast<const uint8_t*>(area);
    size_ = static_cast<size_t>(size);
    return true;
}

bool readWholeFile(const std::filesystem::path& path, std::vector<uint8_t>& out, uint64_t maxSize) {
    InputFile file;
    if (!file.open(path) || file.size() > maxSize)
        return false;
    out.resize(static_cast<size_t>(file.size()));
    return file.readAt(0, out);
}

platform::Status replaceFile(const std::filesystem::path& path,
                             std::initializer_list<std::span<const uint8_t>> pieces) {
    // Through the platform layer, so an installation's archive writes report and fail like its
    // other writes (and the fault-injection seam reaches them).
    const std::filesystem::path temporary = platform::temporarySiblingPath(path);
    auto file = platform::File::open(temporary, platform::Access::Write, platform::Disposition::CreateAlways,
                                     platform::ShareNone);
    if (!file)
        return file.status();
    platform::Status status;
    for (std::span<const uint8_t> piece : pieces) {
        if (!piece.empty()) {
            status = file->write(piece);
            if (!status)
                break;
        }
    }
    if (status)
        status = file->flush();
    file->close();
    if (status)
        status = platform::moveFile(temporary, path, true);
    if (!status)
        (void)platform::deleteFile(temporary);
    return status;
}
