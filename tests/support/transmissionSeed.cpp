/*
 * Lays out a private folder with the torrent to watch, the configuration and the log, then runs
 * the daemon on it as a child process. The folder member is declared before the process member, so
 * the process object is destroyed first and its files are removed afterwards.
 */
#include "support/transmissionSeed.h"

#include "support/fileContent.h"
#include "support/freePort.h"

namespace testsupport {

TransmissionSeed::TransmissionSeed(const std::filesystem::path& torrentFile,
                                   const std::filesystem::path& downloadFolder, const std::string& host) {
    namespace fs = std::filesystem;
    // The torrent is copied in before the daemon starts, so it is already there when watching
    // begins.
    const fs::path watch = folder_.path() / "watch";
    fs::create_directories(watch);
    fs::create_directories(folder_.path() / "config");
    // Torrents in the watch folder are added and checked against the files already there.
    fs::copy_file(torrentFile, watch / torrentFile.filename());
    // Staying in the foreground keeps the daemon itself the child that running() asks about.
    // Control and peer traffic get a port each; control stays on loopback while peers connect to
    // `host`. Without a global seed ratio the daemon does not stop seeding after uploading a
    // certain amount.
    process_ = std::make_unique<ChildProcess>(
        "/usr/bin/transmission-daemon",
        std::vector<std::string>{"--foreground",
                                 "--config-dir",
                                 (folder_.path() / "config").string(),
                                 "--download-dir",
                                 downloadFolder.string(),
                                 "--watch-dir",
                                 watch.string(),
                                 "--port",
                                 std::to_string(findFreeLoopbackPort()),
                                 "--rpc-bind-address",
                                 "127.0.0.1",
                                 "--peerport",
                                 std::to_string(findFreeLoopbackPort()),
                                 "--bind-address-ipv4",
                                 host,
                                 "--no-dht",
                                 "--no-lpd",
                                 "--no-portmap",
                                 "--no-global-seedratio",
                                 "--no-auth",
                                 "--log-info",
                                 "--logfile",
                                 (folder_.path() / "transmission.log").string()},
        folder_.path());
}

std::string TransmissionSeed::log() const {
    return readFile(folder_.path() / "transmission.log");
}

}  // namespace testsupport
