#pragma once
// Files and folders with Windows-like open semantics.
//
// Sharing: a handle that does not share writing holds an open-file-description read lock on
// the whole file; a handle opened for writing takes a write lock without waiting. So opening
// a file for writing fails with EWOULDBLOCK while any other handle (in this or another
// process) holds it without sharing writing, or holds it for writing; and opening it without
// sharing writing fails while another handle writes it. Handles are never inherited by
// started processes.
//
// A file whose permission bits carry no write bit counts as read-only: opening it for
// writing fails with EACCES even for root, as the read-only attribute does on Windows.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fileTime.h"
#include "platform/ownedHandle.h"
#include "platform/result.h"

namespace platform {

using Path = std::filesystem::path;

enum class Access : unsigned char { Read, Write, ReadWrite };

enum class Disposition : unsigned char {
    CreateNew,         // fail with EEXIST when the file exists
    CreateAlways,      // create, or empty an existing file (after its lock is taken)
    OpenExisting,      // fail with ENOENT when it does not exist
    OpenAlways,        // open, or create when missing
    TruncateExisting,  // open an existing file and empty it
};

enum Share : unsigned {
    ShareNone = 0,
    ShareRead = 1,
    ShareWrite = 2,
    ShareDelete = 4,  // accepted for symmetry; deleting an open file always works here
};

enum class SeekFrom : unsigned char { Begin, Current, End };

// An open file. Move-only; closes on destruction.
class File {
public:
    File() = default;

    // Errors: ENOENT, EEXIST, EACCES, EISDIR (a folder), EWOULDBLOCK (sharing violation),
    // EINVAL (a truncating disposition without write access), or what open(2) reports.
    static Result<File> open(const Path& path, Access access, Disposition disposition,
                             unsigned share = ShareRead);

    bool isOpen() const { return fd_.valid(); }
    const Path& path() const { return path_; }

    // Reads up to buffer.size() bytes at the current position; 0 at the end of the file.
    Result<std::size_t> read(std::span<std::uint8_t> buffer);
    // Reads exactly buffer.size() bytes; EIO (short file) when the end comes first.
    Status readExact(std::span<std::uint8_t> buffer);
    // Writes every byte or fails (ENOSPC, EIO, ...); after a failure some bytes may be written.
    Status write(std::span<const std::uint8_t> data);
    Status write(std::string_view text);

    // New position from the start of the file.
    Result<std::uint64_t> seek(std::int64_t offset, SeekFrom from = SeekFrom::Begin);
    Result<std::uint64_t> size() const;
    // Sets the size; the position is not moved.
    Status truncate(std::uint64_t size);
    Status flush();  // fsync

    Result<FileTime> lastWriteTime() const;
    Status setLastWriteTime(FileTime time);

    void close();
    int nativeHandle() const { return fd_.get(); }

private:
    File(Descriptor fd, Path path) : fd_(std::move(fd)), path_(std::move(path)) {}
    Descriptor fd_;
    Path path_;
};

// Reads the whole file (opened for reading with the given sharing). EFBIG beyond maxBytes.
Result<std::vector<std::uint8_t>> readWholeFile(const Path& path, unsigned share = ShareRead,
                                                std::uint64_t maxBytes = UINT64_MAX);
Result<std::string> readWholeTextFile(const Path& path, unsigned share = ShareRead,
                                      std::uint64_t maxBytes = UINT64_MAX);

// The hidden sibling a replacement is written to before it is renamed over `target`:
// ".NAME.tmp-PID-N". A writer killed midway leaves it behind; removeStaleTemporaries finds it.
Path temporarySiblingPath(const Path& target);
// Deletes, in `folder` and below, the temporary siblings whose writing process has ended.
// Returns how many were removed.
std::size_t removeStaleTemporaries(const Path& folder);

// Replaces the file's content as one step: the data goes to a temporary sibling, is flushed
// to disk and renamed over the target, so a failure (disk full, fault) leaves the old file as
// it was and no half-written file behind. It fails with EWOULDBLOCK, changing nothing, while
// another handle holds the target without sharing writing. The result is a new file (new
// inode, mode 0644 less the umask); callers that need the old file's identity or other
// handles to see the change in place must write through File instead.
Status writeWholeFile(const Path& path, std::span<const std::uint8_t> data);
Status writeWholeFile(const Path& path, std::string_view text);
// The same with the new file's last-write time set before it takes the target's name, so the
// target never carries the time of the writing.
Status writeWholeFile(const Path& path, std::span<const std::uint8_t> data, FileTime lastWriteTime);
// The same replacement with the content handed over in pieces by `produce` as it is made, so
// a large file never has to be held whole. The writer returns false once a write has failed.
// When produce returns false the target keeps its old content and the result carries the
// write's error, or ECANCELED when no write failed.
using ChunkWriter = std::function<bool(std::span<const std::uint8_t>)>;
Status writeWholeFileStreamed(const Path& path, const std::function<bool(const ChunkWriter&)>& produce);

// Creates `path` readable and writable by its owner only and writes `data`, for secrets such as
// a private key: the file never exists with wider permission bits. An existing `path` gives
// EEXIST and is left alone; a failed write removes the new file.
Status writeNewPrivateFile(const Path& path, std::span<const std::uint8_t> data);

// Renames `from` to `to`. Unlike Windows, a file another handle holds open can be moved or
// deleted; that handle keeps the old file. With replaceExisting an existing file `to` is replaced, otherwise
// EEXIST. Across file systems a file is copied (temporary sibling, renamed into place) and
// the source deleted; folders then fail with EXDEV.
Status moveFile(const Path& from, const Path& to, bool replaceExisting = true);
// Copies content, permission bits and last-write time. With failIfExists an existing `to`
// gives EEXIST. The copy appears whole or not at all.
Status copyFile(const Path& from, const Path& to, bool failIfExists = false);
// Deletes a file (not a folder: EISDIR).
Status deleteFile(const Path& path);
// Adds execute permission wherever read permission is set, so a program written through
// this layer can be started.
Status makeExecutable(const Path& path);

// One folder; EEXIST when something of that name exists.
Status createDirectory(const Path& path);
// Every missing folder along the path; success when it already is a folder.
Status createDirectories(const Path& path);
// Removes an empty folder (ENOTEMPTY otherwise).
Status removeDirectory(const Path& path);

bool fileExists(const Path& path);  // anything but a folder
bool directoryExists(const Path& path);

struct FolderEntry {
    std::string name;  // the entry's name only
    bool isDirectory = false;
    std::uint64_t size = 0;
    FileTime lastWriteTime;
};
// Entries of `folder` whose names match `pattern`: `*` any run of characters, `?` exactly
// one, ASCII letters compared without case as the Windows file system does; "*.*" matches
// every name. "." and ".." are never listed. Sorted by name.
Result<std::vector<FolderEntry>> listFolder(const Path& folder, std::string_view pattern = "*");
bool matchesPattern(std::string_view name, std::string_view pattern);

struct FileStatus {
    std::uint64_t size = 0;
    FileTime lastWriteTime;
};
// Size and last-write time in one look, without opening the file; a folder is EISDIR.
Result<FileStatus> fileStatus(const Path& path);
Result<std::uint64_t> fileSize(const Path& path);
Result<FileTime> lastWriteTime(const Path& path);
Status setLastWriteTime(const Path& path, FileTime time);
// Birth time where the file system records it, else the last-write time.
Result<FileTime> creationTime(const Path& path);

}  // namespace platform
