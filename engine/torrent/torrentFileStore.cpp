/*
 * Maps a range of a piece onto the files it covers and reads or writes each part through a small
 * cache of open files. Both directions walk the slices in order and get their handle from
 * openFile, which reuses, upgrades, creates or evicts entries as needed. The first failure ends
 * the walk and is left in the caller's error; on success the error is not touched. The cache has
 * no lock, so calls on one store must not overlap.
 */
#include "engine/torrent/torrentFileStore.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <utility>

#include "platform/files.h"

namespace launcher {
namespace {

// Enough for the files a piece spans and those peers read from while it downloads; a torrent's
// files may be thousands, more than a process may hold open.
constexpr std::size_t kOpenFilesKept = 32;

lt::error_code systemError(int error) {
    return {error, boost::system::generic_category()};
}

std::span<std::uint8_t> bytesOf(char* data, std::int64_t size) {
    return {reinterpret_cast<std::uint8_t*>(data), static_cast<std::size_t>(size)};
}

std::span<const std::uint8_t> bytesOf(const char* data, std::int64_t size) {
    return {reinterpret_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size)};
}

}  // namespace

TorrentFileStore::TorrentFileStore(lt::file_storage files, std::string savePath)
    : files_(std::move(files)), savePath_(std::move(savePath)) {}

// The returned pointer points into open_, so it holds only until the next openFile or release:
// adding or erasing an entry may move or destroy the file behind it. Null means that error has
// been filled in.
platform::PlainFile* TorrentFileStore::openFile(lt::file_index_t index, bool forWriting,
                                                lt::storage_error& error) {
    ++uses_;
    for (OpenFile& open : open_) {
        // A writable handle also serves reads, so reading back a piece just written does not open
        // its files again.
        if (open.index == index && (open.writable || !forWriting)) {
            open.lastUse = uses_;
            return &open.file;
        }
    }
    // A file open for reading only is opened again for writing.
    std::erase_if(open_, [index](const OpenFile& open) { return open.index == index; });

    const platform::Path path = files_.file_path(index, savePath_);
    platform::Result<platform::PlainFile> file =
        forWriting ? platform::PlainFile::openForUpdate(path) : platform::PlainFile::openForReading(path);
    // Folders are made only when opening for writing reports a missing path, and then the open is
    // tried once more. A missing file opened for reading stays an error.
    if (!file && forWriting && file.error() == ENOENT) {
        if (const platform::Status made = platform::createDirectories(path.parent_path()); !made) {
            error = {systemError(made.error()), index, lt::operation_t::mkdir};
            return nullptr;
        }
        file = platform::PlainFile::openForUpdate(path);
    }
    if (!file) {
        error = {systemError(file.error()), index, lt::operation_t::file_open};
        return nullptr;
    }
    // Makes room before adding, so the list stays within the limit; the entry with the smallest
    // lastUse goes, and its file closes with it.
    if (open_.size() >= kOpenFilesKept) {
        open_.erase(std::min_element(open_.begin(), open_.end(), [](const OpenFile& a, const OpenFile& b) {
            return a.lastUse < b.lastUse;
        }));
    }
    open_.push_back({index, std::move(*file), forWriting, uses_});
    return &open_.back().file;
}

void TorrentFileStore::write(const lt::peer_request& block, const char* data, lt::storage_error& error) {
    std::int64_t done = 0;
    for (const lt::file_slice& slice : files_.map_block(block.piece, block.start, block.length)) {
        const std::span<const std::uint8_t> bytes = bytesOf(data + done, slice.size);
        // Advanced before the pad test, because pad bytes take up room in the block too. With
        // slices of 10000 bytes, 384 pad bytes and 6000 bytes, the last one must start at 10384 in
        // data.
        done += slice.size;
        if (files_.pad_file_at(slice.file_index))
            continue;
        platform::PlainFile* file = openFile(slice.file_index, true, error);
        if (file == nullptr)
            break;
        if (const platform::Status written = file->writeAt(static_cast<std::uint64_t>(slice.offset), bytes);
            !written) {
            // Slices written before the failure stay in their files; nothing is rolled back.
            error = {systemError(written.error()), slice.file_index, lt::operation_t::file_write};
            break;
        }
    }
}

void TorrentFileStore::read(lt::piece_index_t piece, std::int64_t offset, lt::span<char> data,
                            lt::storage_error& error) {
    std::int64_t done = 0;
    for (const lt::file_slice& slice : files_.map_block(piece, offset, data.size())) {
        char* target = data.data() + done;
        done += slice.size;
        if (files_.pad_file_at(slice.file_index)) {
            std::memset(target, 0, static_cast<std::size_t>(slice.size));
            continue;
        }
        platform::PlainFile* file = openFile(slice.file_index, false, error);
        if (file == nullptr)
            return;
        const platform::Result<std::size_t> read =
            file->readSomeAt(static_cast<std::uint64_t>(slice.offset), bytesOf(target, slice.size));
        if (!read) {
            error = {systemError(read.error()), slice.file_index, lt::operation_t::file_read};
            return;
        }
        // A file that ends inside the slice gives a short count without a system error, so it is
        // turned into an error here; otherwise the rest of the buffer would pass for file data.
        if (static_cast<std::int64_t>(*read) < slice.size) {
            error = {lt::errors::file_too_short, slice.file_index, lt::operation_t::file_read};
            return;
        }
    }
}

void TorrentFileStore::release() {
    // The store stays usable: the next read or write opens what it needs again.
    open_.clear();
}

}  // namespace launcher
