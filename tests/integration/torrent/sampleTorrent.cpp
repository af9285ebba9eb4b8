/*
 * Builds a small torrent from files given in memory and answers questions about it by relative
 * path. makeSampleTorrent writes the files below a work folder, has libtorrent hash them, and
 * parses the encoded bytes back with the launcher's own parser. The info that parser fills in is
 * what fileIndex, priorities and layOutForWebSeed read, so they need a torrent whose info is set.
 */
#include "integration/torrent/sampleTorrent.h"

#include <libtorrent/bencode.hpp>
#include <libtorrent/torrent_info.hpp>

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "launcher/torrentEntry.h"

namespace torrenttest {

namespace fs = std::filesystem;

// In a torrent of several files, libtorrent's paths begin with the torrent's name: for the name
// "pack", the path "a/b.bin" is looked up as "pack/a/b.bin". With one file the name alone is
// compared and `path` plays no part.
int SampleTorrent::fileIndex(const std::string& path) const {
  const lt::file_storage& storage = info->files();
  const std::string full = storage.num_files() == 1 ? name : name + "/" + path;
  for (const lt::file_index_t index : storage.file_range()) {
    if (storage.file_path(index) == full) return static_cast<int>(index);
  }
  return -1;
}

// One entry per file in the torrent's own order, so with three files and the second one wanted the
// result is {0, 1, 0}. Naming a file twice changes nothing; an unknown path throws.
std::vector<uint8_t> SampleTorrent::priorities(const std::vector<std::string>& wanted) const {
  std::vector<uint8_t> out(static_cast<size_t>(info->num_files()), 0);
  for (const std::string& path : wanted) {
    const int index = fileIndex(path);
    if (index < 0) throw std::runtime_error("no file " + path);
    out[static_cast<size_t>(index)] = 1;
  }
  return out;
}

TempFolder::TempFolder() {
  // mkdtemp replaces the X's in place, so it needs a writable string, and the final name is known
  // only after the call.
  std::string pattern = (fs::temp_directory_path() / "velmora-torrent-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string generatedData(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>(random());
  return data;
}

std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& file, const std::string& data) {
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

SampleTorrent makeSampleTorrent(const fs::path& work, const std::string& name,
                                std::vector<SampleFile> files, int pieceSize,
                                lt::create_flags_t flags) {
  // A lone file that carries the torrent's name lies directly at content/name. In other cases
  // content/name is a folder holding the files.
  const bool singleFile = files.size() == 1 && files[0].path == name;
  const fs::path content = work / "content";
  for (const SampleFile& file : files)
    writeFile(singleFile ? content / name : content / name / file.path, file.data);

  lt::file_storage storage;
  lt::add_files(storage, (content / name).string());
  lt::create_torrent creator(storage, pieceSize, flags);
  // Takes the parent folder, not content/name, because the paths in the storage already begin with
  // the name.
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
  // The name appears twice: "a/b.bin" of the torrent "pack" ends up at root/pack/pack/a/b.bin, and
  // a single file "x" at root/x/x.
  const fs::path folder = root / torrent.name / torrent.name;
  for (const SampleFile& file : torrent.files) {
    if (torrent.info->num_files() == 1)
      writeFile(root / torrent.name / torrent.name, file.data);
    else
      writeFile(folder / file.path, file.data);
  }
}

}  // namespace torrenttest
