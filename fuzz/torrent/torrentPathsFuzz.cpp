// Torrent files from the server, parsed from memory: whatever the bytes, parsing ends with a
// clear result, and an accepted torrent never places a file outside its save folder.
#include <libtorrent/torrent_info.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/torrent/torrentAddParams.h"
#include "engine/torrent/torrentEntry.h"
#include "engine/torrent/torrentPaths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)launcher::isSafeTorrentPath(text);

    std::shared_ptr<const lt::torrent_info> torrent;
    if (launcher::parseTorrentFile(text, torrent) != launcher::TorrentFileError::none) {
        if (torrent)
            std::abort();
        return 0;
    }
    const lt::add_torrent_params params = launcher::makeAddTorrentParams(torrent, "save");
    for (const auto& [index, path] : params.renamed_files) {
        if (!launcher::isSafeTorrentPath(path))
            std::abort();
    }
    const lt::file_storage& files = torrent->files();
    for (const lt::file_index_t index : files.file_range()) {
        if (!launcher::isSafeTorrentPath(files.file_path(index)))
            std::abort();
    }
    return 0;
}
