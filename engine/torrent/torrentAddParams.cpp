/*
 * Prepares a torrent for the session: where its files land, which are fetched and which web seeds
 * serve them. makeAddTorrentParams comes first, because the other functions work on the torrent
 * copy, save path and renamed files it puts into the parameters. cutOversizedFiles also reads the
 * priorities, so setFilePriorities has to run before it.
 */
#include "engine/torrent/torrentAddParams.h"

#include <libtorrent/torrent_flags.hpp>
#include <libtorrent/torrent_info.hpp>

#include <string>
#include <vector>

#include "kernel/logs.h"
#include "platform/files.h"

namespace launcher {

lt::add_torrent_params makeAddTorrentParams(const std::shared_ptr<const lt::torrent_info>& torrent,
                                            const std::string& savePath) {
    lt::add_torrent_params params;
    // The copy lets web seeds be changed later without touching the caller's const torrent.
    params.ti = std::make_shared<lt::torrent_info>(*torrent);
    params.save_path = savePath;
    // Added paused, a torrent waits for the session's next round of queue management (up to a
    // tick) before it connects its web seeds; it stays managed, so the queue limits still apply.
    params.flags &= ~lt::torrent_flags::paused;
    const lt::file_storage& files = torrent->files();
    const std::string root = files.name() + "/";
    for (const lt::file_index_t index : files.file_range()) {
        if (files.pad_file_at(index))
            continue;
        const std::string path = files.file_path(index);
        // For a torrent named "game", "game/data/a.bin" becomes "data/a.bin". A single-file
        // torrent's path is just its name, without the slash, so it does not match and keeps its
        // path.
        if (path.size() > root.size() && path.compare(0, root.size(), root) == 0)
            params.renamed_files[index] = path.substr(root.size());
    }
    return params;
}

void addWebSeeds(lt::torrent_info& torrent, std::string_view baseAddress, int count) {
    const std::string seed = "http://" + std::string(baseAddress);
    for (int i = 0; i < count; ++i)
        torrent.add_url_seed(seed);
    std::vector<lt::web_seed_entry> seeds = torrent.web_seeds();
    // The loop covers seeds the torrent already carried as well as the new ones. It must run once
    // per torrent, since a second call would append the name again: "b/" becomes "b/game/", then
    // "b/game/game/".
    for (lt::web_seed_entry& entry : seeds) {
        if (entry.url.empty() || entry.url.back() != '/')
            entry.url += '/';
        entry.url += torrent.name();
        entry.url += '/';
    }
    torrent.set_web_seeds(std::move(seeds));
}

void setFilePriorities(lt::add_torrent_params& params, std::span<const uint8_t> priorities) {
    const lt::file_storage& files = params.ti->files();
    // Everything starts as skipped, so a list shorter than the torrent leaves the remaining files
    // out: with 5 files and {1, 0, 1} only files 0 and 2 are wanted.
    params.file_priorities.assign(static_cast<size_t>(files.num_files()), lt::dont_download);
    for (const lt::file_index_t index : files.file_range()) {
        const auto i = static_cast<size_t>(static_cast<int>(index));
        if (i < priorities.size() && priorities[i] == 1 && !files.pad_file_at(index))
            params.file_priorities[i] = lt::default_priority;
    }
}

void cutOversizedFiles(const lt::add_torrent_params& params) {
    const lt::file_storage& files = params.ti->files();
    for (const lt::file_index_t index : files.file_range()) {
        const auto i = static_cast<size_t>(static_cast<int>(index));
        if (files.pad_file_at(index))
            continue;
        // An index beyond the priority list counts as wanted, so with no priorities set each file
        // except padding is examined.
        if (i < params.file_priorities.size() && params.file_priorities[i] == lt::dont_download)
            continue;
        const auto renamed = params.renamed_files.find(index);
        // The path has to follow the renaming, or the check would look below the stripped root
        // folder and miss the file on disk.
        const platform::Path path =
            platform::Path(params.save_path) /
            (renamed != params.renamed_files.end() ? renamed->second : files.file_path(index));
        const auto wanted = static_cast<std::uint64_t>(files.file_size(index));
        const auto size = platform::fileSize(path);
        // A missing file and one that is too short are left alone. With 100 bytes wanted, a file
        // of 120 is cut to 100 and one of 80 stays as it is.
        if (!size || *size <= wanted)
            continue;
        auto file = platform::File::open(path, platform::Access::Write, platform::Disposition::OpenExisting,
                                         platform::ShareRead | platform::ShareWrite);
        const platform::Status cut = file ? file->truncate(wanted) : file.status();
        // A failed cut is only logged, and the loop goes on with the next file.
        if (!cut)
            LOG(LL_ERROR, "Cannot cut %s to %llu bytes: %s", path.string().c_str(),
                static_cast<unsigned long long>(wanted), platform::errorText(cut.error()).c_str());
    }
}

}  // namespace launcher
