/*
 * Provides file and folder operations over Linux system calls, with errors returned as errno
 * values in Status or Result. File::open maps sharing onto advisory open-file-description locks,
 * which bind only code that also takes them. Replacing writes and copies go through
 * replaceViaTemporary: lock the old target, fill a sibling file, flush it, rename it into place.
 * The names of those siblings carry the writer's process id, so removeStaleTemporaries can later
 * tell leftovers from files in use. Several opening, writing, renaming and deleting paths consult
 * checkFault first, which lets a failure be injected.
 */
#include "platform/files.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/faultInjection.h"

namespace platform {

namespace {

constexpr mode_t kAnyWrite = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr std::size_t kCopyChunk = 1 << 20;
constexpr off_t kWritebackStep = 8 << 20;

// Whole-file OFD lock, never waiting. A conflict reads as EWOULDBLOCK.
Status lockWholeFile(int fd, short type) {
    // The zero initialisation matters, since the F_OFD commands demand an l_pid of zero. An OFD
    // lock belongs to the open file description, so two separate opens within this one process can
    // conflict, and closing the descriptor releases the lock.
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0)
        return {};
    const int error = errno;
    return Status::failure(error == EACCES || error == EAGAIN ? EWOULDBLOCK : error);
}

// Writes all of `data`, consulting the fault hook with `faultPath`.
Status writeAll(int fd, std::span<const std::uint8_t> data, const Path& faultPath) {
    std::size_t limit = data.size();
    // An injected fault may let part of the data through first: with 10 bytes and a
    // bytesBeforeError of 4, the loop writes 4 bytes and the function then returns the injected
    // error. Empty data writes nothing and succeeds unless a fault is injected.
    int injected = 0;
    if (const FaultDecision fault = checkFault(FaultPoint::Write, faultPath, data.size()); fault.error) {
        injected = fault.error;
        limit = std::min(limit, fault.bytesBeforeError);
    }
    std::size_t done = 0;
    while (done < limit) {
        const ssize_t written = ::write(fd, data.data() + done, limit - done);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return Status::fromErrno();
        }
        if (written == 0)
            return Status::failure(EIO);
        done += std::size_t(written);
    }
    return injected ? Status::failure(injected) : Status();
}

Status statPath(const Path& path, struct stat& info) {
    if (::stat(path.c_str(), &info) != 0)
        return Status::fromErrno();
    return {};
}

// Opens an existing target for writing and holds its write lock, so a replacement respects
// the sharing of whoever has it open. No target is fine (fd stays -1).
Status lockExistingTarget(const Path& target, Descriptor& holder) {
    // O_NONBLOCK keeps the open from waiting, for example on a FIFO that nobody reads.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? Status() : Status::fromErrno();
    holder.reset(fd);
    struct stat info {};
    if (fstat(fd, &info) != 0)
        return Status::fromErrno();
    // A privileged process can open a file that has no write bits, so the mode is tested as well
    // and read-only files are refused for every user.
    if ((info.st_mode & kAnyWrite) == 0)
        return Status::failure(EACCES);
    return lockWholeFile(fd, F_WRLCK);
}

std::atomic<unsigned> temporaryCounter{0};
constexpr std::string_view kTemporaryMarker = ".tmp-";

// The writer's process id of a name made by temporarySiblingPath, or nothing.
std::optional<pid_t> temporaryWriter(std::string_view name) {
    if (name.size() < 2 || name[0] != '.')
        return std::nullopt;
    // The last marker counts, since the target's own name may contain the same text. For example
    // ".a.dat.tmp-1234-7" yields 1234.
    const std::size_t marker = name.rfind(kTemporaryMarker);
    if (marker == std::string_view::npos || marker == 0)
        return std::nullopt;
    std::string_view rest = name.substr(marker + kTemporaryMarker.size());
    const std::size_t dash = rest.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == rest.size())
        return std::nullopt;
    const auto digits = [](std::string_view text) {
        return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // At most nine digits are accepted for the process id, which keeps it within a 32-bit pid_t
    // and stops stol from throwing.
    if (!digits(rest.substr(0, dash)) || !digits(rest.substr(dash + 1)) || dash > 9)
        return std::nullopt;
    return static_cast<pid_t>(std::stol(std::string(rest.substr(0, dash))));
}

// Creates a unique hidden sibling of `target` for writing.
Result<int> createTemporarySibling(const Path& target, Path& temporary) {
    // O_EXCL makes a taken name fail with EEXIST instead of opening someone else's file. Each
    // attempt draws a new counter value, so a leftover of an earlier process with the same id is
    // stepped past.
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = temporarySiblingPath(target);
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            return Result<int>::fromErrno();
    }
    return Result<int>::failure(EEXIST);
}

Status renameNoReplace(const Path& from, const Path& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EINVAL)
        return Status::fromErrno();
    // File systems without RENAME_NOREPLACE: link fails when the name is taken.
    if (::link(from.c_str(), to.c_str()) != 0)
        return Status::fromErrno();
    ::unlink(from.c_str());
    return {};
}

// Fills a temporary sibling through `fill`, flushes it and renames it over `target`. The
// target is never seen half-written; on any failure the temporary file is removed.
template <class Fill>
Status replaceViaTemporary(const Path& target, bool failIfExists, Fill&& fill) {
    if (const FaultDecision fault = checkFault(FaultPoint::OpenForWrite, target); fault.error)
        return Status::failure(fault.error);
    // Held until return, so the old target stays locked through the rename.
    Descriptor targetLock;
    // An early refusal that saves the work of filling. The decisive check is renameNoReplace
    // below, since the target may appear meanwhile. lstat makes a dangling link count as existing.
    if (failIfExists) {
        struct stat info {};
        if (::lstat(target.c_str(), &info) == 0)
            return Status::failure(EEXIST);
    }
    if (Status locked = lockExistingTarget(target, targetLock); !locked)
        return locked;

    Path temporary;
    Result<int> created = createTemporarySibling(target, temporary);
    if (!created)
        return created.status();
    Descriptor fd(*created);
    auto fail = [&](Status status) {
        fd.reset();
        ::unlink(temporary.c_str());
        return status;
    };
    if (Status filled = fill(fd.get()); !filled)
        return fail(filled);
    // Flushing comes before the rename so that, after a crash, the new name does not point at data
    // that had not reached the disk.
    if (fsync(fd.get()) != 0)
        return fail(Status::fromErrno());
    fd.reset();
    if (const FaultDecision fault = checkFault(FaultPoint::Rename, target); fault.error)
        return fail(Status::failure(fault.error));
    if (failIfExists) {
        if (Status renamed = renameNoReplace(temporary, target); !renamed)
            return fail(renamed);
    } else if (::rename(temporary.c_str(), target.c_str()) != 0) {
        return fail(Status::fromErrno());
    }
    return {};
}

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

}  // namespace

// ---- File ----

void File::close() {
    fd_.reset();
}

// Opens first, then examines the opened descriptor and takes the lock, so the checks concern the
// very file that will be used. On a failure along the way the local Descriptor closes it.
// Truncation needs write access; asking for it with Access::Read gives EINVAL before anything is
// touched.
Result<File> File::open(const Path& path, Access access, Disposition disposition, unsigned share) {
    const bool writes = access != Access::Read;
    const bool truncates =
        disposition == Disposition::CreateAlways || disposition == Disposition::TruncateExisting;
    if (truncates && !writes)
        return Result<File>::failure(EINVAL);
    if (writes) {
        if (const FaultDecision fault = checkFault(FaultPoint::OpenForWrite, path); fault.error)
            return Result<File>::failure(fault.error);
    }

    int flags = O_CLOEXEC;
    flags |= access == Access::Read ? O_RDONLY : access == Access::Write ? O_WRONLY : O_RDWR;
    switch (disposition) {
        case Disposition::CreateNew:
            flags |= O_CREAT | O_EXCL;
            break;
        case Disposition::CreateAlways:
        case Disposition::OpenAlways:
            flags |= O_CREAT;
            break;
        case Disposition::OpenExisting:
        case Disposition::TruncateExisting:
            break;
    }
    // Never O_TRUNC: emptying waits until the lock shows nobody else holds the file.
    Descriptor fd(::open(path.c_str(), flags, 0666));
    if (fd.get() < 0)
        return Result<File>::fromErrno();

    struct stat info {};
    if (fstat(fd.get(), &info) != 0)
        return Result<File>::fromErrno();
    // A read-only open of a directory succeeds on POSIX, so directories are turned away here.
    if (S_ISDIR(info.st_mode))
        return Result<File>::failure(EISDIR);
    if (writes && (info.st_mode & kAnyWrite) == 0)
        return Result<File>::failure(EACCES);

    // Writers take the exclusive lock whatever `share` says. Readers that do not allow writers
    // take a shared lock, so several can coexist, while a reader passing ShareWrite takes none and
    // can run beside a writer.
    if (writes) {
        if (Status locked = lockWholeFile(fd.get(), F_WRLCK); !locked)
            return locked;
    } else if ((share & ShareWrite) == 0) {
        if (Status locked = lockWholeFile(fd.get(), F_RDLCK); !locked)
            return locked;
    }
    if (truncates && info.st_size != 0 && ftruncate(fd.get(), 0) != 0)
        return Result<File>::fromErrno();
    return File(std::move(fd), path);
}

// May return fewer bytes than asked for, and returns 0 at the end of the file; readExact loops
// over it to fill a whole buffer.
Result<std::size_t> File::read(std::span<std::uint8_t> buffer) {
    if (!fd_.valid())
        return Result<std::size_t>::failure(EBADF);
    for (;;) {
        const ssize_t got = ::read(fd_.get(), buffer.data(), buffer.size());
        if (got >= 0)
            return std::size_t(got);
        if (errno != EINTR)
            return Result<std::size_t>::fromErrno();
    }
}

Status File::readExact(std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        Result<std::size_t> got = read(buffer.subspan(done));
        if (!got)
            return got.status();
        // The file ended before the buffer was full, which counts as an error here; the bytes
        // already read stay in the buffer.
        if (*got == 0)
            return Status::failure(EIO);
        done += *got;
    }
    return {};
}

Status File::write(std::span<const std::uint8_t> data) {
    if (!fd_.valid())
        return Status::failure(EBADF);
    return writeAll(fd_.get(), data, path_);
}

Status File::write(std::string_view text) {
    return write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Result<std::uint64_t> File::seek(std::int64_t offset, SeekFrom from) {
    const int whence = from == SeekFrom::Begin ? SEEK_SET : from == SeekFrom::Current ? SEEK_CUR : SEEK_END;
    const off_t position = ::lseek(fd_.get(), off_t(offset), whence);
    if (position < 0)
        return Result<std::uint64_t>::fromErrno();
    return std::uint64_t(position);
}

Result<std::uint64_t> File::size() const {
    struct stat info {};
    if (fstat(fd_.get(), &info) != 0)
        return Result<std::uint64_t>::fromErrno();
    return std::uint64_t(info.st_size);
}

Status File::truncate(std::uint64_t size) {
    if (ftruncate(fd_.get(), off_t(size)) != 0)
        return Status::fromErrno();
    return {};
}

Status File::flush() {
    if (fsync(fd_.get()) != 0)
        return Status::fromErrno();
    return {};
}

Result<FileTime> File::lastWriteTime() const {
    struct stat info {};
    if (fstat(fd_.get(), &info) != 0)
        return Result<FileTime>::fromErrno();
    return FileTime::fromTimespec(info.st_mtim);
}

// The access time is left alone through UTIME_OMIT. A later write moves the modification time
// again, so this belongs after the last write.
Status File::setLastWriteTime(FileTime time) {
    const timespec times[2] = {{0, UTIME_OMIT}, time.toTimespec()};
    if (futimens(fd_.get(), times) != 0)
        return Status::fromErrno();
    return {};
}

// ---- whole files ----

Result<std::vector<std::uint8_t>> readWholeFile(const Path& path, unsigned share, std::uint64_t maxBytes) {
    Result<File> file = File::open(path, Access::Read, Disposition::OpenExisting, share);
    if (!file)
        return file.status();
    Result<std::uint64_t> size = file->size();
    if (!size)
        return size.status();
    if (*size > maxBytes)
        return Result<std::vector<std::uint8_t>>::failure(EFBIG);
    // The reported size is only a first guess. Files that report 0, as many under /proc do, start
    // with an empty buffer and are read through the probe.
    std::vector<std::uint8_t> data(static_cast<std::size_t>(*size));
    std::size_t done = 0;
    // The file may change size under a sharing reader: read until the end actually comes. A full
    // buffer is probed with one byte before it grows, so the usual file whose size held is not
    // copied into a larger buffer only to learn that nothing follows.
    for (;;) {
        if (done == data.size()) {
            std::uint8_t probe = 0;
            Result<std::size_t> more = file->read(std::span(&probe, 1));
            if (!more)
                return more.status();
            if (*more == 0)
                break;
            // Only reached when a further byte exists, so a file of exactly maxBytes passes and
            // one byte more gives EFBIG.
            if (data.size() >= maxBytes)
                return Result<std::vector<std::uint8_t>>::failure(EFBIG);
            // Since data.size() is below maxBytes here, the buffer grows by at least one byte and
            // has room for the probe. A full 100-byte buffer becomes 65636 bytes, or maxBytes if
            // that is less.
            const std::uint64_t grown = std::min<std::uint64_t>(maxBytes, data.size() + 65536);
            data.resize(std::size_t(grown));
            data[done++] = probe;
            continue;
        }
        Result<std::size_t> got = file->read(std::span(data).subspan(done));
        if (!got)
            return got.status();
        if (*got == 0)
            break;
        done += *got;
    }
    // Cuts off the unused tail left by growth or by a file that shrank while being read.
    data.resize(done);
    return data;
}

Result<std::string> readWholeTextFile(const Path& path, unsigned share, std::uint64_t maxBytes) {
    Result<std::vector<std::uint8_t>> data = readWholeFile(path, share, maxBytes);
    if (!data)
        return data.status();
    return std::string(data->begin(), data->end());
}

// The sibling lies in the target's own folder, so the later rename stays within one file system.
// The first name made by process 1234 for saves/a.dat is saves/.a.dat.tmp-1234-0. temporaryWriter
// parses this layout, so both must change together.
Path temporarySiblingPath(const Path& target) {
    const Path folder = target.has_parent_path() ? target.parent_path() : Path(".");
    return folder / ("." + target.filename().string() + std::string(kTemporaryMarker) +
                     std::to_string(getpid()) + "-" + std::to_string(temporaryCounter.fetch_add(1)));
}

// Walks the tree and unlinks regular files whose name holds the id of a process that no longer
// runs. A folder that cannot be read ends the walk, and the count so far is returned.
std::size_t removeStaleTemporaries(const Path& folder) {
    std::size_t removed = 0;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file(error))
            continue;
        const std::optional<pid_t> writer = temporaryWriter(it->path().filename().string());
        if (!writer || *writer == getpid())
            continue;
        // Signal 0 only tests for existence. An error other than ESRCH, such as EPERM, is taken to
        // mean the process is alive, and an id reused by a new process keeps the file for now.
        if (::kill(*writer, 0) == 0 || errno != ESRCH)
            continue;  // its writer still runs
        if (::unlink(it->path().c_str()) == 0)
            ++removed;
    }
    return removed;
}

Status writeWholeFile(const Path& path, std::span<const std::uint8_t> data) {
    return writeWholeFileStreamed(path, [&](const ChunkWriter& write) { return write(data); });
}

Status writeWholeFileStreamed(const Path& path, const std::function<bool(const ChunkWriter&)>& produce) {
    // A replaced file keeps its permission bits (an executable stays one).
    struct stat old {};
    const bool hadTarget = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    return replaceViaTemporary(path, false, [&](int fd) -> Status {
        if (hadTarget && fchmod(fd, old.st_mode & 07777) != 0)
            return Status::fromErrno();
        Status written;
        off_t offset = 0, flushedTo = 0;
        // The first write error sticks: later chunks are not written and the producer receives
        // false, so it can stop early. `written` holds the cause.
        const bool produced = produce([&](std::span<const std::uint8_t> piece) {
            if (written)
                written = writeAll(fd, piece, path);
            offset += off_t(piece.size());
            // Writing back as the file grows leaves little for the final flush to wait for.
            if (written && offset - flushedTo >= kWritebackStep) {
                (void)sync_file_range(fd, flushedTo, offset - flushedTo, SYNC_FILE_RANGE_WRITE);
                // With chunks of 1 MiB this happens on every eighth one. The call only starts the
                // writes; the fsync in replaceViaTemporary still does the waiting.
                flushedTo = offset;
            }
            return written.ok();
        });
        // A write error takes precedence, because it may be what made the producer return false. A
        // producer that gives up by itself yields ECANCELED, and the old file stays.
        if (!written)
            return written;
        return produced ? Status() : Status::failure(ECANCELED);
    });
}

Status writeWholeFile(const Path& path, std::span<const std::uint8_t> data, FileTime lastWriteTime) {
    return replaceViaTemporary(path, false, [&](int fd) -> Status {
        if (Status written = writeAll(fd, data, path); !written)
            return written;
        // Set after the data, since writing would move the time, and before the rename, so the
        // file appears under its name with its final time.
        const timespec times[2] = {{0, UTIME_OMIT}, lastWriteTime.toTimespec()};
        if (futimens(fd, times) != 0)
            return Status::fromErrno();
        return {};
    });
}

Status writeWholeFile(const Path& path, std::string_view text) {
    return writeWholeFile(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Mode 0600 applies from creation, so there is no moment at which the mode lets group or others
// in. O_EXCL refuses an existing name, which also means the unlink on failure concerns a file
// created by this call.
Status writeNewPrivateFile(const Path& path, std::span<const std::uint8_t> data) {
    const int raw = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (raw < 0)
        return Status::fromErrno();
    Descriptor fd(raw);
    Status written = writeAll(fd.get(), data, path);
    if (written && fsync(fd.get()) != 0)
        written = Status::fromErrno();
    if (!written) {
        fd.reset();
        ::unlink(path.c_str());
    }
    return written;
}

// ---- moving, copying, deleting ----

Status copyFile(const Path& from, const Path& to, bool failIfExists) {
    // This read lock keeps cooperating writers out until the copy ends. Copying a file onto itself
    // therefore meets its own lock: with failIfExists false, taking the target's write lock fails
    // with EWOULDBLOCK.
    Result<File> source = File::open(from, Access::Read, Disposition::OpenExisting, ShareRead);
    if (!source)
        return source.status();
    struct stat info {};
    if (fstat(source->nativeHandle(), &info) != 0)
        return Status::fromErrno();
    return replaceViaTemporary(to, failIfExists, [&](int fd) -> Status {
        std::vector<std::uint8_t> buffer(kCopyChunk);
        for (;;) {
            Result<std::size_t> got = source->read(buffer);
            if (!got)
                return got.status();
            if (*got == 0)
                break;
            if (Status written = writeAll(fd, std::span(buffer).first(*got), to); !written)
                return written;
        }
        // Metadata comes last, because writing would change the modification time and can clear
        // the set-user-id bit.
        if (fchmod(fd, info.st_mode & 07777) != 0)
            return Status::fromErrno();
        const timespec times[2] = {info.st_atim, info.st_mtim};
        if (futimens(fd, times) != 0)
            return Status::fromErrno();
        return Status();
    });
}

Status moveFile(const Path& from, const Path& to, bool replaceExisting) {
    if (const FaultDecision fault = checkFault(FaultPoint::Rename, to); fault.error)
        return Status::failure(fault.error);
    Status renamed;
    if (replaceExisting) {
        if (::rename(from.c_str(), to.c_str()) != 0)
            renamed = Status::fromErrno();
    } else {
        renamed = renameNoReplace(from, to);
    }
    if (renamed || renamed.error() != EXDEV)
        return renamed;

    struct stat info {};
    if (Status found = statPath(from, info); !found)
        return found;
    // Folders are not copied across file systems, so the caller gets the original EXDEV.
    if (S_ISDIR(info.st_mode))
        return Status::failure(EXDEV);
    if (Status copied = copyFile(from, to, !replaceExisting); !copied)
        return copied;
    // The source goes only after the copy is flushed and in place. If this delete fails, both
    // files exist and the error is returned.
    return deleteFile(from);
}

Status deleteFile(const Path& path) {
    if (const FaultDecision fault = checkFault(FaultPoint::Delete, path); fault.error)
        return Status::failure(fault.error);
    struct stat info {};
    // lstat looks at the link itself, so a link to a folder is unlinked rather than refused as a
    // directory.
    if (::lstat(path.c_str(), &info) != 0)
        return Status::fromErrno();
    if (S_ISDIR(info.st_mode))
        return Status::failure(EISDIR);
    if (::unlink(path.c_str()) != 0)
        return Status::fromErrno();
    return {};
}

Status makeExecutable(const Path& path) {
    struct stat info {};
    if (Status found = statPath(path, info); !found)
        return found;
    // Shifting the read bits right by two lands on the execute bits: 0640 gives 0440, then 0110,
    // and the file ends as 0750.
    const mode_t readBits = info.st_mode & (S_IRUSR | S_IRGRP | S_IROTH);
    if (::chmod(path.c_str(), (info.st_mode & 07777) | (readBits >> 2)) != 0)
        return Status::fromErrno();
    return {};
}

// ---- folders ----

Status createDirectory(const Path& path) {
    if (::mkdir(path.c_str(), 0777) != 0)
        return Status::fromErrno();
    return {};
}

Status createDirectories(const Path& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error)
        return Status::failure(error.value());
    if (!directoryExists(path))
        return Status::failure(ENOTDIR);
    return {};
}

Status removeDirectory(const Path& path) {
    if (::rmdir(path.c_str()) != 0)
        return Status::fromErrno();
    return {};
}

bool fileExists(const Path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool directoryExists(const Path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Compares byte by byte, ignoring ASCII case; `?` stands for one byte, and "*.*" also matches
// names without a dot.
bool matchesPattern(std::string_view name, std::string_view pattern) {
    if (pattern == "*.*")
        pattern = "*";
    // Greedy match that backtracks only to the last `*`.
    std::size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || lowerAscii(pattern[p]) == lowerAscii(name[n]))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            // Lets the last star swallow one more byte and retries. With "aab" and "*ab", the star
            // first takes nothing and the pattern's b meets the second a; then the star takes the
            // first a and the rest fits.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

Result<std::vector<FolderEntry>> listFolder(const Path& folder, std::string_view pattern) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return Result<std::vector<FolderEntry>>::fromErrno();
    std::vector<FolderEntry> entries;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || !matchesPattern(name, pattern))
            continue;
        struct stat info {};
        // An entry removed meanwhile is simply not listed.
        if (fstatat(dirfd(dir), entry->d_name, &info, 0) != 0)
            continue;
        FolderEntry item;
        item.name = std::string(name);
        item.isDirectory = S_ISDIR(info.st_mode);
        item.size = item.isDirectory ? 0 : std::uint64_t(info.st_size);
        item.lastWriteTime = FileTime::fromTimespec(info.st_mtim);
        entries.push_back(std::move(item));
        errno = 0;
    }
    // Saved first because closedir may change errno.
    const int error = errno;
    ::closedir(dir);
    if (error)
        return Result<std::vector<FolderEntry>>::failure(error);
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return entries;
}

// ---- sizes and times ----

Result<FileStatus> fileStatus(const Path& path) {
    struct stat info {};
    if (Status found = statPath(path, info); !found)
        return found;
    if (S_ISDIR(info.st_mode))
        return Result<FileStatus>::failure(EISDIR);
    return FileStatus{std::uint64_t(info.st_size), FileTime::fromTimespec(info.st_mtim)};
}

Result<std::uint64_t> fileSize(const Path& path) {
    struct stat info {};
    if (Status found = statPath(path, info); !found)
        return found;
    if (S_ISDIR(info.st_mode))
        return Result<std::uint64_t>::failure(EISDIR);
    return std::uint64_t(info.st_size);
}

Result<FileTime> lastWriteTime(const Path& path) {
    struct stat info {};
    if (Status found = statPath(path, info); !found)
        return found;
    return FileTime::fromTimespec(info.st_mtim);
}

Status setLastWriteTime(const Path& path, FileTime time) {
    const timespec times[2] = {{0, UTIME_OMIT}, time.toTimespec()};
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
        return Status::fromErrno();
    return {};
}

Result<FileTime> creationTime(const Path& path) {
    struct statx info {};
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &info) == 0) {
        // A file system that records no creation time leaves STATX_BTIME out of stx_mask, and the
        // modification time stands in.
        const statx_timestamp& stamp = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_mtime;
        return FileTime::fromTimespec(timespec{time_t(stamp.tv_sec), long(stamp.tv_nsec)});
    }
    if (errno != ENOSYS)
        return Result<FileTime>::fromErrno();
    return lastWriteTime(path);
}

}  // namespace platform
