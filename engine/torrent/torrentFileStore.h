#pragma once
// The data files of one torrent, read and written at offsets through files kept open (a few at
// a time, without the sharing locks of platform::File, so a data check or the client may read
// them meanwhile). Errors come as the library's own back end gives them, which the session
// relies on: the file, the operation, the system's error, and file_too_short for a file that
// ends early.
#include <libtorrent/error_code.hpp>
#include <libtorrent/file_storage.hpp>
#include <libtorrent/peer_request.hpp>
#include <libtorrent/span.hpp>
#include <libtorrent/units.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/plainFile.h"

namespace launcher {

class TorrentFileStore {
public:
    TorrentFileStore(lt::file_storage files, std::string savePath);

    // Writes one block, creating the file and its folders when missing; pad files take nothing.
    void write(const lt::peer_request& block, const char* data, lt::storage_error& error);
    // Reads data.size() bytes of the piece from offset on; pad files read as zeros.
    void read(lt::piece_index_t piece, std::int64_t offset, lt::span<char> data, lt::storage_error& error);
    void release();  // closes the files
    [[nodiscard]] std::int64_t pieceSize(lt::piece_index_t piece) const { return files_.piece_size(piece); }

private:
    struct OpenFile {
        lt::file_index_t index;
        platform::PlainFile file;
        bool writable = false;
        std::uint64_t lastUse = 0;
    };

    platform::PlainFile* openFile(lt::file_index_t index, bool forWriting, lt::storage_error& error);

    const lt::file_storage files_;
    const std::string savePath_;
    std::vector<OpenFile> open_;
    std::uint64_t uses_ = 0;
};

}  // namespace launcher
