#pragma once
// A one-version sample release for the swarm tests and the swarm benchmark: published by this
// build's velmora-publish into `tree`, with launcher files branded for the update server at
// `serverAddress`. `releaseArguments` go to "velmora-publish release" (--tracker, --mirror ...).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct SwarmRelease {
    std::filesystem::path tree;
    std::filesystem::path launcherFiles;
    std::string versionText;      // latest.version: name, CR LF, digest
    std::uint64_t dataBytes = 0;  // the full torrent's files
    std::filesystem::path fullTorrent() const;
    std::filesystem::path seedFolder() const;  // holds the full torrent's root folder
};

// nginx configuration that makes a server answer 404 for the torrents' files while still giving
// out the torrents, pages and version files: a launcher whose only web seed is that server.
inline constexpr const char* kNoTorrentData = "location ~ ^/torrents/[^/]+/ { return 404; }";

// Writes the sample game of `size` (a publisher byte count: "1M") into `work` and publishes it.
[[nodiscard]] bool publishSwarmRelease(const std::filesystem::path& work, const std::string& size,
                                       const std::string& serverAddress,
                                       const std::vector<std::string>& releaseArguments,
                                       SwarmRelease& release, std::string& error);

// 40 hexadecimal digits of the torrent's info hash.
[[nodiscard]] std::string infoHashOf(const std::filesystem::path& torrentFile);

// Whether the installation in `folder` names the published version and its game files have that
// version's digest.
[[nodiscard]] bool reachedVersion(const std::filesystem::path& folder, const SwarmRelease& release);

}  // namespace testsupport
