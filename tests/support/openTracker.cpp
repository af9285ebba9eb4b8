/*
 * Runs opentracker as a child process and asks it for seeder counts over HTTP. The port is chosen
 * at construction, so announceUrl() can go into a torrent before the tracker runs. start() writes
 * the list of allowed hashes, launches the process and polls it with seeders() until it answers.
 * seeders() sends a scrape request through httpGet and picks the count out of the bencoded body.
 */
#include "support/openTracker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <utility>

#include "support/freePort.h"

namespace testsupport {
namespace {

// One HTTP/1.0 GET; the answer's body, or empty when the server did not answer.
std::string httpGet(const std::string& host, int port, const std::string& resource) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    // A bad address, a failed connect and a short send all leave this empty and still reach the
    // close below.
    std::string answer;
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) == 1 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        // With HTTP/1.0 the server closes the connection after its answer, which is what ends the
        // receive loop; no length has to be parsed.
        const std::string request = "GET " + resource + " HTTP/1.0\r\nHost: " + host + "\r\n\r\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            ssize_t got = 0;
            while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
                answer.append(buffer, static_cast<size_t>(got));
        }
    }
    ::close(fd);
    // The blank line ends the headers and its four characters are skipped. An answer without one
    // counts as no answer.
    const size_t body = answer.find("\r\n\r\n");
    return body == std::string::npos ? std::string() : answer.substr(body + 4);
}

// Puts a percent sign before each pair of digits: "ab01" becomes "%ab%01". A last digit without a
// partner is dropped.
std::string percentEncodedHash(const std::string& hex) {
    std::string encoded;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        encoded += "%" + hex.substr(i, 2);
    return encoded;
}

}  // namespace

OpenTracker::OpenTracker(std::string host) : host_(std::move(host)), port_(findFreeLoopbackPort()) {}

bool OpenTracker::start(const std::vector<std::string>& infoHashes) {
    // The tracker changes root into its folder and then runs as nobody, who must still read the
    // list there.
    namespace fs = std::filesystem;
    std::ofstream list(folder_.path() / "whitelist");
    for (const std::string& hash : infoHashes)
        list << hash << "\n";
    // The list must be complete on disk before the tracker starts and reads it.
    list.close();
    fs::permissions(folder_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(folder_.path() / "whitelist", fs::perms::owner_read | fs::perms::owner_write |
                                                      fs::perms::group_read | fs::perms::others_read);
    const std::string port = std::to_string(port_);
    // "/whitelist" is the file written above, as seen after the tracker has made the folder its
    // root. "-p" and "-P" give TCP and UDP the same port.
    process_ =
        std::make_unique<ChildProcess>("/usr/bin/opentracker",
                                       std::vector<std::string>{"-i", host_, "-p", port, "-P", port, "-d",
                                                                folder_.path().string(), "-w", "/whitelist"},
                                       folder_.path());
    // Up to 100 tries with 50 ms between them, about five seconds plus the time of the requests; a
    // tracker that exits ends the wait early.
    for (int i = 0; i < 100 && process_->running(); ++i) {
        // The count does not matter here: 0 already proves that the tracker answered, and -1 means
        // that it did not.
        if (seeders(std::string(40, '0')) >= 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::string OpenTracker::announceUrl() const {
    return "http://" + host_ + ":" + std::to_string(port_) + "/announce";
}

// -1 means no answer and 0 an answer without a count for this hash, so callers can tell a dead
// tracker from a torrent without seeders.
int OpenTracker::seeders(const std::string& infoHash) const {
    const std::string body = httpGet(host_, port_, "/scrape?info_hash=" + percentEncodedHash(infoHash));
    if (body.empty())
        return -1;
    // In "8:completei3e" the searched text is 11 characters long, so atoi starts at the 3 and
    // stops at the "e". The length prefix keeps "10:incomplete" from matching.
    const size_t at = body.find("8:completei");
    return at == std::string::npos ? 0 : std::atoi(body.c_str() + at + 11);
}

}  // namespace testsupport
