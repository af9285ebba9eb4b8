/*
 * Makes a torrent from generated files: they are written to disk, hashed piece by piece, bencoded
 * and then read back with the launcher's own parser, so `info` is what the launcher itself would
 * get from those bytes. `fileIndex` and `priorities` look paths up in that `info`, so they need a
 * sample that `makeSampleTorrent` has filled. `layOutForWebSeed` writes the same data a second
 * time, below a server's root.
 */
#include "integration/engine/torrent/sampleTorrent.h"

#include <libtorrent/bencode.hpp>
#include <libtorrent/torrent_info.hpp>

#include <iterator>
#include <stdexcept>

#include "engine/torrent/torrentEntry.h"
#include "support/fileContent.h"

namespace torrenttest {

namespace fs = std::filesystem;
using testsupport::writeFile;

// The torrent's own paths start with its name, so "data/a.af" in "_1.0" is looked up as
// "_1.0/data/a.af". In a single-file torrent the name is the whole path and the argument plays no
// part.
int SampleTorrent::fileIndex(const std::string& path) const {
    const lt::file_storage& storage = info->files();
    const std::string full = storage.num_files() == 1 ? name : name + "/" + path;
    for (const lt::file_index_t index : storage.file_range()) {
        if (storage.file_path(index) == full)
            return static_cast<int>(index);
    }
    return -1;
}

// An empty list gives one zero per file, which is not the same as an empty vector: the former
// wants nothing. Pad files keep their 0.
std::vector<uint8_t> SampleTorrent::priorities(const std::vector<std::string>& wanted) const {
    std::vector<uint8_t> out(static_cast<size_t>(info->num_files()), 0);
    for (const std::string& path : wanted) {
        const int index = fileIndex(path);
        // A mistyped path stops the test here instead of quietly selecting nothing.
        if (index < 0)
            throw std::runtime_error("no file " + path);
        out[static_cast<size_t>(index)] = 1;
    }
    return out;
}

SampleTorrent makeSampleTorrent(const fs::path& work, const std::string& name, std::vector<SampleFile> files,
                                int pieceSize, lt::create_flags_t flags) {
    const bool singleFile = files.size() == 1 && files[0].path == name;
    const fs::path content = work / "content";
    for (const SampleFile& file : files)
        writeFile(singleFile ? content / name : content / name / file.path, file.data);

    lt::file_storage storage;
    lt::add_files(storage, (content / name).string());
    lt::create_torrent creator(storage, pieceSize, flags);
    // The storage's paths begin with the torrent's name, so hashing starts from the parent folder,
    // not from content/NAME.
    lt::set_piece_hashes(creator, content.string());
    SampleTorrent torrent;
    torrent.name = name;
    torrent.files = std::move(files);
    lt::bencode(std::back_inserter(torrent.bytes), creator.generate());
    if (launcher::parseTorrentFile(torrent.bytes, torrent.info) != launcher::TorrentFileError::none)
        throw std::runtime_error("sample torrent does not parse");
    return torrent;
}

void layOutForWebSeed(const SampleTorrent& torrent, const fs::path& root) {
    const fs::path folder = root / torrent.name / torrent.name;
    for (const SampleFile& file : torrent.files) {
        if (torrent.info->num_files() == 1)
            writeFile(root / torrent.name / torrent.name, file.data);
        else
            writeFile(folder / file.path, file.data);
    }
}

}  // namespace torrenttest
