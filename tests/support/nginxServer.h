#pragma once
// nginx serving one folder on a free loopback port, for tests that need a real HTTP server.
// It runs in the foreground as a child of the test ("daemon off"), with its configuration,
// logs and temporary folders in a private temporary folder, and is stopped by the destructor.
// "if_modified_since before" makes it answer 304 to any If-Modified-Since not older than the
// file, as a caching server does.
//
//   testsupport::NginxServer server(folder);
//   ASSERT_TRUE(server.running()) << server.errorLog();
//   HttpConnection connection(server.baseAddress());

#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

class NginxServer {
public:
    // `extraServerConfig` is placed inside the server block (e.g. extra locations). `host`: the
    // address it listens on, loopback unless a test gives another address of its own network.
    explicit NginxServer(std::filesystem::path root, std::string extraServerConfig = {},
                         std::string host = "127.0.0.1");
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    [[nodiscard]] bool running() const { return pid_ > 0; }
    [[nodiscard]] int port() const { return port_; }
    // "HOST:PORT" and the base address "HOST:PORT/".
    [[nodiscard]] std::string address() const;
    [[nodiscard]] std::string baseAddress() const { return address() + "/"; }
    [[nodiscard]] const std::filesystem::path& root() const { return root_; }

    // One line per finished request: "<connection number> <request number on it> <status>
    // <request line>". nginx writes a line when it has sent the answer, so a test waits for the
    // count it expects.
    [[nodiscard]] std::vector<std::string> accessLog() const;
    [[nodiscard]] std::vector<std::string> waitForAccessLog(std::size_t lines, int timeoutMs = 5000) const;
    [[nodiscard]] std::string errorLog() const;
    // Every byte sent so far (headers included), from a second access log that nginx writes as
    // each answer ends.
    [[nodiscard]] std::uint64_t bytesSent() const;

    // Stops the server (also done by the destructor).
    void stop();

private:
    bool start(const std::string& extraServerConfig);

    std::filesystem::path root_;
    std::string host_;
    std::filesystem::path work_;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace testsupport
