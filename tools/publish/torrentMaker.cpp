/*
 * Builds a torrent from the files found on disk below one folder. The tree is listed and sorted,
 * each file is entered under the torrent's name, trackers and web seeds are added, and the pieces
 * are hashed from the same files before the result is encoded. The files must therefore stay
 * unchanged during the call.
 */
#include "publish/torrentMaker.h"

#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/file_storage.hpp>

#include <algorithm>
#include <exception>
#include <iterator>
#include <system_error>

#include "publish/serverTree.h"

namespace publish {
namespace fs = std::filesystem;

std::string mirrorWebSeed(std::string_view updateBase) {
    std::string seed(updateBase);
    if (seed.empty() || seed.back() != '/')
        seed += '/';
    return seed + std::string(kTorrentFolder) + "/";
}

bool makeTorrent(const fs::path& base, const std::string& name, const TorrentOptions& options,
                 std::vector<char>& torrentFile, std::string& error) {
    torrentFile.clear();
    const fs::path content = base / name;
    std::vector<std::pair<std::string, int64_t>> files;
    std::error_code code;
    for (fs::recursive_directory_iterator it(content, code), end; !code && it != end; it.increment(code)) {
        if (!it->is_regular_file(code))
            continue;
        // generic_string uses '/' on every platform, as the names are joined with '/' below.
        files.emplace_back(it->path().lexically_relative(content).generic_string(),
                           static_cast<int64_t>(it->file_size(code)));
    }
    if (code) {
        error = content.string() + ": cannot list: " + code.message();
        return false;
    }
    if (files.empty()) {
        error = content.string() + ": no files for torrent " + name;
        return false;
    }
    // Order decides how the files fall into pieces, and directory order is unspecified; sorting
    // keeps the torrent repeatable.
    std::sort(files.begin(), files.end());
    try {
        lt::file_storage storage;
        for (const auto& [path, size] : files)
            storage.add_file(name + "/" + path, size);
        lt::create_torrent creator(storage, options.pieceSize, lt::create_torrent::v1_only);
        creator.set_creator("velmora-publish");
        // The library stamps the current time by default; 0 leaves the field out.
        creator.set_creation_date(0);
        // Each tracker gets a tier of its own, so the order of the options is the order of
        // preference.
        int tier = 0;
        for (const std::string& tracker : options.trackers)
            creator.add_tracker(tracker, tier++);
        for (const std::string& mirror : options.mirrors)
            creator.add_url_seed(mirrorWebSeed(mirror));
        lt::error_code hashError;
        // Hashing starts at base, not content, because the stored paths already begin with the
        // torrent's name.
        lt::set_piece_hashes(creator, base.string(), hashError);
        if (hashError) {
            error =
                content.string() + ": cannot hash the files of torrent " + name + ": " + hashError.message();
            return false;
        }
        lt::bencode(std::back_inserter(torrentFile), creator.generate());
    } catch (const std::exception& failure) {
        error = "cannot make torrent " + name + ": " + failure.what();
        return false;
    }
    return true;
}

}  // namespace publish
