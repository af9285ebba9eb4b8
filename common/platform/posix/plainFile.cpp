/*
 * Opens files through static functions that each set up one owned close-on-exec descriptor, then
 * reads and writes through it. Transfers with an offset use pread and pwrite, which neither use
 * nor move the file position. Failures travel as errno values in Result or Status.
 */
#include "platform/plainFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

Result<PlainFile> PlainFile::create(const std::filesystem::path& path) {
    PlainFile file;
    file.fd_.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!file.fd_.valid())
        return Result<PlainFile>::fromErrno();
    return file;
}

Result<PlainFile> PlainFile::openForAppending(const std::filesystem::path& path) {
    PlainFile file;
    file.fd_.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (!file.fd_.valid())
        return Result<PlainFile>::fromErrno();
    return file;
}

Result<PlainFile> PlainFile::openForReading(const std::filesystem::path& path) {
    PlainFile file;
    file.fd_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.fd_.valid())
        return Result<PlainFile>::fromErrno();
    struct stat status {};
    // Asking the descriptor instead of the path describes the very file that was opened, even if
    // the path is renamed meanwhile.
    if (::fstat(file.fd_.get(), &status) != 0)
        return Result<PlainFile>::fromErrno();
    // Opening a directory with O_RDONLY succeeds, so it has to be turned away here.
    if (!S_ISREG(status.st_mode))
        return Result<PlainFile>::failure(S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
    file.size_ = static_cast<std::uint64_t>(status.st_size);
    return file;
}

Result<PlainFile> PlainFile::openForUpdate(const std::filesystem::path& path) {
    PlainFile file;
    file.fd_.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!file.fd_.valid())
        return Result<PlainFile>::fromErrno();
    return file;
}

// All or nothing for the caller: a short count from readSomeAt becomes EIO.
Status PlainFile::readAt(std::uint64_t offset, std::span<std::uint8_t> data) {
    const Result<std::size_t> count = readSomeAt(offset, data);
    if (!count)
        return Status::failure(count.error());
    if (*count < data.size())
        return Status::failure(EIO);  // the file shrank
    return {};
}

// Loops because pread may give less than asked; a short answer means the end was reached. Asking
// 100 bytes at offset 50 of a 120-byte file reads 70, then 0, and answers 70.
Result<std::size_t> PlainFile::readSomeAt(std::uint64_t offset, std::span<std::uint8_t> data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t count =
            ::pread(fd_.get(), data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return Result<std::size_t>::fromErrno();
        if (count == 0)
            break;
        done += static_cast<std::size_t>(count);
    }
    return done;
}

Status PlainFile::writeAt(std::uint64_t offset, std::span<const std::uint8_t> data) {
    while (!data.empty()) {
        const ssize_t count = ::pwrite(fd_.get(), data.data(), data.size(), static_cast<off_t>(offset));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return Status::fromErrno();
        // Without this a write that makes no progress would loop forever.
        if (count == 0)
            return Status::failure(EIO);
        data = data.subspan(static_cast<std::size_t>(count));
        offset += static_cast<std::uint64_t>(count);
    }
    return {};
}

Status PlainFile::writeOnce(std::string_view text) {
    // One call, no loop: with O_APPEND, moving to the end and writing are a single step.
    if (::write(fd_.get(), text.data(), text.size()) < 0)
        return Status::fromErrno();
    return {};
}

Status PlainFile::flush() {
    if (::fsync(fd_.get()) != 0)
        return Status::fromErrno();
    return {};
}

}  // namespace platform
