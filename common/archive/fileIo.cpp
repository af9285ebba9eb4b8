/*
 * Reads files at offsets or whole, and replaces a file by filling a temporary sibling that is
 * moved over the old one once it is complete.
 */
#include "archive/fileIo.h"

#include "platform/files.h"

bool InputFile::open(const std::filesystem::path& path) {
    auto opened = platform::PlainFile::openForReading(path);
    if (!opened) {
        // Drops a file opened earlier, so that after a failed open readAt() does not go on reading
        // the old one.
        file_.close();
        return false;
    }
    file_ = std::move(*opened);
    return true;
}

bool InputFile::readAt(uint64_t offset, std::span<uint8_t> out) {
    // The offset is compared first so that size() - offset cannot wrap. In a 10-byte file, 3 bytes
    // at offset 8 are refused because 2 remain.
    if (!file_.isOpen() || offset > size() || out.size() > size() - offset)
        return false;
    return file_.readAt(offset, out).ok();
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
    // Closed before the move because the handle was opened with no sharing, which can block a
    // rename.
    file->close();
    if (status)
        status = platform::moveFile(temporary, path, true);
    // The result of the deletion is dropped so that the caller gets the error that stopped the
    // replacement.
    if (!status)
        (void)platform::deleteFile(temporary);
    return status;
}
