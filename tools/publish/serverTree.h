#pragma once
// Where every resource of the update server lives in a release tree. The tree's root is the
// update base; torrents, their HTTP-seeded files and the banners have their own folders:
//   latest.version, VERSION (update information), custom/all.html, news.php, patchnotes.htm,
//   pictures/bg_up.png, roreravuru.exe(.md5), zozuzured.exe(.md5), companion files (.md5)
//   torrents/_VERSION.torrent, torrents/FROM-TO.torrent
//   torrents/NAME/NAME/path   (a web seed "http://BASE/torrents/NAME/" asks for NAME/path below it)
//   banners/left.txt, banners/left.png, banners/news.txt, banners/news.png
#include <filesystem>
#include <string>
#include <string_view>

#include "archive/md5.h"

namespace publish {

inline constexpr std::string_view kTorrentFolder = "torrents";

// tree/torrents/NAME.torrent
std::filesystem::path torrentFilePath(const std::filesystem::path& tree, std::string_view name);
// tree/torrents/NAME: what set_piece_hashes reads from (it holds NAME/path).
std::filesystem::path seedBase(const std::filesystem::path& tree, std::string_view name);
// tree/torrents/NAME/NAME: the torrent's files.
std::filesystem::path seedContent(const std::filesystem::path& tree, std::string_view name);

// The version text with an MD5 value.
std::string versionText(std::string_view name, const Md5Digest& digest);
// False unless the text is complete and its 32 digits are all hex digits.
[[nodiscard]] bool parseVersionText(std::string_view text, std::string& name, Md5Digest& digest);

}  // namespace publish
