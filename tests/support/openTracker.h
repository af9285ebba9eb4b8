#pragma once
// Debian's opentracker on one address of the test's network. Debian builds it with a whitelist:
// it tracks only the torrents whose info hashes it is given and refuses every other announce.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/childProcess.h"
#include "support/tempFolder.h"

namespace testsupport {

class OpenTracker {
public:
    // host: an address of this network namespace. The port is chosen here, so that torrents can
    // name the tracker before their info hashes are known.
    explicit OpenTracker(std::string host);

    // Starts it for these torrents (40 hexadecimal digits each); true once it answers. Starting
    // it again begins afresh on the same port: it knows no peer.
    [[nodiscard]] bool start(const std::vector<std::string>& infoHashes);
    // "http://HOST:PORT/announce", as a torrent names it.
    [[nodiscard]] std::string announceUrl() const;
    // The seeders the tracker knows for the torrent (its scrape answer), -1 when it did not answer.
    [[nodiscard]] int seeders(const std::string& infoHash) const;
    [[nodiscard]] std::string output() const { return process_ ? process_->output() : std::string(); }

private:
    TempFolder folder_{"velmora-tracker"};
    std::string host_;
    int port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace testsupport
