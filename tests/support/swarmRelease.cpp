/*
 * Runs the publisher programs to turn a generated sample game into a one-version release tree, and
 * later checks installations against it. publishSwarmRelease sets the folder fields first, since
 * the programs are told to write there, then reads the version text and byte total back from what
 * was published. The torrent and seed paths are derived from `tree`, so they mean something only
 * once that field is set. reachedVersion relies on the version text captured at publishing.
 */
#include "support/swarmRelease.h"

#include <libtorrent/torrent_info.hpp>

#include <sstream>

#include "contract/launcherFiles.h"
#include "contract/torrentNames.h"
#include "publish/serverTree.h"
#include "support/fileContent.h"
#include "support/publisherRun.h"

namespace testsupport {
namespace fs = std::filesystem;

namespace {
// The release argument, the game folder handed to it and the torrent's name are all built from
// this, so they have to change together.
constexpr const char* kVersion = "1.0.0";
}

fs::path SwarmRelease::fullTorrent() const {
    return publish::torrentFilePath(tree, contract::fullTorrentName(kVersion));
}

fs::path SwarmRelease::seedFolder() const {
    return publish::seedBase(tree, contract::fullTorrentName(kVersion));
}

bool publishSwarmRelease(const fs::path& work, const std::string& size, const std::string& serverAddress,
                         const std::vector<std::string>& releaseArguments, SwarmRelease& release,
                         std::string& error) {
    const ReleasePrograms programs = builtPrograms();
    release.tree = work / "tree";
    release.launcherFiles = work / "launcher";
    fs::create_directories(release.tree);
    // One server plays all four roles. The paths bring their own leading slash, so serverAddress
    // must come without a trailing one.
    const std::string config = "updates_address=" + serverAddress + "\ntorrents_address=" + serverAddress +
                               "/torrents\nbanners_address=" + serverAddress +
                               "/banners/\ninternet_probe_host=" + serverAddress + "\n";
    std::vector<std::string> arguments = {"release", release.tree.string(),
                                          std::string(kVersion) + "=game/" + kVersion, "--launcher-files",
                                          release.launcherFiles.string()};
    arguments.insert(arguments.end(), releaseArguments.begin(), releaseArguments.end());
    // Order matters: `release` is given the game folder that `sample` fills and the launcher files
    // written in between. The first failure skips the remaining steps and returns with the version
    // text and byte total not updated.
    if (!runPublisher(programs, {"sample", "game", "--versions", "1", "--size", size, "--seed", "7"}, work,
                      error) ||
        !writeLauncherFiles(programs, config, release.launcherFiles, error) ||
        !runPublisher(programs, arguments, work, error))
        return false;
    // The root page answers the launcher's internet probe.
    writeFile(release.tree / "index.html", "up\n");
    release.versionText = readFile(release.tree / std::string(contract::latestVersionResource));
    release.dataBytes = 0;
    // The walk also yields folders, which have no file size to add.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(release.seedFolder()))
        if (entry.is_regular_file())
            release.dataBytes += entry.file_size();
    return true;
}

std::string infoHashOf(const fs::path& torrentFile) {
    // Passing an error_code selects the constructor that reports a failed load there instead of
    // throwing.
    lt::error_code ignored;
    const lt::torrent_info info(torrentFile.string(), ignored);
    std::ostringstream hex;
    hex << info.info_hashes().v1;
    return hex.str();
}

bool reachedVersion(const fs::path& folder, const SwarmRelease& release) {
    // With "1.0.0" before the CR LF, lineEnd is 5 and the digest starts at 7. The text file is
    // compared first, so a folder naming another version never starts the digest run.
    const size_t lineEnd = release.versionText.find("\r\n");
    if (lineEnd == std::string::npos || readFile(folder / "kvver.txt") != release.versionText)
        return false;
    // The installed files themselves, digested by the publisher as the server's digest was.
    std::string digest;
    // The last argument receives the printed digest here; its first 32 characters are compared,
    // which leaves out a trailing line end.
    return runPublisher(builtPrograms(), {"digest", folder.string()}, folder, digest) &&
           digest.substr(0, 32) == release.versionText.substr(lineEnd + 2, 32);
}

}  // namespace testsupport
