#pragma once
// Debian's transmission-daemon seeding one torrent from files already in place: another
// BitTorrent implementation for interoperability tests. DHT, local peer discovery and port
// mapping are off, so peers find it through the torrent's trackers alone.
#include <filesystem>
#include <memory>
#include <string>

#include "support/childProcess.h"
#include "support/tempFolder.h"

namespace testsupport {

class TransmissionSeed {
public:
    // downloadFolder holds the torrent's root folder (NAME/...); host: where it takes peers.
    TransmissionSeed(const std::filesystem::path& torrentFile, const std::filesystem::path& downloadFolder,
                     const std::string& host);

    [[nodiscard]] bool running() const { return process_ && process_->running(); }
    [[nodiscard]] std::string log() const;

private:
    TempFolder folder_{"velmora-transmission"};
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace testsupport
