/*
 * Turns the bytes of a torrent file into a parsed description and tells whether an entry leaves
 * out all its files. Parsing goes in a fixed order: decode, check the names as they stand in the
 * file, let the library build its description, then check the paths that description will really
 * use.
 */
#include "engine/torrent/torrentEntry.h"

#include <libtorrent/bdecode.hpp>
#include <libtorrent/torrent_info.hpp>

#include <algorithm>
#include <exception>

#include "engine/torrent/torrentPaths.h"

namespace launcher {
namespace {

// Our torrents are flat lists of game files; deeper nesting or more tokens is not a torrent
// the server made.
constexpr int kDepthLimit = 100;
constexpr int kTokenLimit = 10'000'000;

}  // namespace

TorrentFileError parseTorrentFile(std::span<const char> bytes, std::shared_ptr<const lt::torrent_info>& out) {
    // Cleared up front and set again only after the last check, so on any error the caller holds
    // null, not an older description.
    out.reset();
    try {
        lt::error_code ec;
        int errorPosition = 0;
        const lt::bdecode_node root = lt::bdecode({bytes.data(), static_cast<std::ptrdiff_t>(bytes.size())},
                                                  ec, &errorPosition, kDepthLimit, kTokenLimit);
        if (ec)
            return TorrentFileError::unparsable;
        if (root.type() != lt::bdecode_node::dict_t || !root.dict_find_dict("info"))
            return TorrentFileError::unparsable;
        if (!torrentFilePathsAreSafe(root))
            return TorrentFileError::unsafePath;
        auto torrent = std::make_shared<lt::torrent_info>(root, ec);
        if (ec || !torrent->is_valid())
            return TorrentFileError::unparsable;
        // The check of the raw file does not look at link flags; this pass does, and sees the
        // names as the library has rewritten them.
        if (!torrentPathsAreSafe(*torrent))
            return TorrentFileError::unsafePath;
        out = std::move(torrent);
        return TorrentFileError::none;
    } catch (const std::exception&) {
        return TorrentFileError::unparsable;
    }
}

bool wantsNothing(const TorrentEntry& entry) {
    // {0, 0} wants nothing and {0, 1} wants a file; an empty list gives false, since it stands for
    // every file.
    return !entry.filePriorities.empty() &&
           std::find(entry.filePriorities.begin(), entry.filePriorities.end(), uint8_t{1}) ==
               entry.filePriorities.end();
}

bool torrentPathsAreSafe(const lt::torrent_info& torrent) {
    const lt::file_storage& files = torrent.files();
    if (!isSafeTorrentPath(files.name()))
        return false;
    for (const lt::file_index_t index : files.file_range()) {
        if (files.file_flags(index) & lt::file_storage::flag_symlink)
            return false;
        if (!isSafeTorrentPath(files.file_path(index)))
            return false;
    }
    return true;
}

}  // namespace launcher
