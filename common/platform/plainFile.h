#pragma once
// A file opened without File's sharing locks and fault seam, for the uses that want neither:
// the log, which other processes may open for reading and writing while it is written, reading
// archives at offsets while the game client holds them, and the torrent session's data files,
// which a data check or the client may read while they download.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "platform/ownedHandle.h"
#include "platform/result.h"

namespace platform {

class PlainFile {
public:
    PlainFile() = default;

    // Creates the file, or empties an existing one (mode 0644 less the umask).
    static Result<PlainFile> create(const std::filesystem::path& path);
    // Opens a file for writing at its end, creating it when missing.
    static Result<PlainFile> openForAppending(const std::filesystem::path& path);
    // Opens a regular file for reading; anything else fails (EISDIR for a folder, EINVAL for
    // other kinds).
    static Result<PlainFile> openForReading(const std::filesystem::path& path);
    // Opens a file for reading and writing at offsets, creating it when missing (mode 0644 less
    // the umask); a folder fails with EISDIR.
    static Result<PlainFile> openForUpdate(const std::filesystem::path& path);

    bool isOpen() const { return fd_.valid(); }
    // The size when the file was opened for reading.
    std::uint64_t size() const { return size_; }

    // Reads exactly data.size() bytes at offset; EIO when the file ends first.
    Status readAt(std::uint64_t offset, std::span<std::uint8_t> data);
    // Reads up to data.size() bytes at offset, fewer only where the file ends.
    Result<std::size_t> readSomeAt(std::uint64_t offset, std::span<std::uint8_t> data);
    // Writes every byte at offset or fails (ENOSPC, EIO, ...).
    Status writeAt(std::uint64_t offset, std::span<const std::uint8_t> data);
    // One write at the current position, so concurrent writers never interleave inside it; a
    // short write is not continued.
    Status writeOnce(std::string_view text);
    Status flush();  // to disk
    void close() { fd_.reset(); }
    int nativeHandle() const { return fd_.get(); }

private:
    Descriptor fd_;
    std::uint64_t size_ = 0;
};

}  // namespace platform
