#pragma once
// Network namespaces for tests that run several launchers at once. A launcher's single-instance
// mutexes are abstract Unix sockets, which belong to a network namespace, so each launcher of a
// swarm gets a namespace of its own; the servers stay in the test's own private namespace and
// every host reaches them over one bridge. Nothing here can reach the machine's network.
//
//   std::string why;
//   if (!testsupport::enterPrivateNetwork(why)) GTEST_SKIP() << why;
//   testsupport::HostBridge hosts;
//   ASSERT_TRUE(hosts.start(8, why)) << why;
//   ChildProcess launcher(hosts.program(0), hosts.arguments(0, launcherPath, {"/forceupdate"}), folder);
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// Moves the calling process (and every child it starts later) into a network namespace of its
// own with loopback up. Root only: false with the reason otherwise. Call from the main thread
// before starting any helper thread or server.
[[nodiscard]] bool enterPrivateNetwork(std::string& error);

class HostBridge {
public:
    // The bridge's own address, where servers of the test listen for the hosts.
    static constexpr const char* kHubAddress = "10.77.0.1";

    HostBridge() = default;
    ~HostBridge();
    HostBridge(const HostBridge&) = delete;
    HostBridge& operator=(const HostBridge&) = delete;

    // Creates `count` hosts, host i at 10.77.0.(10 + i). Call once, inside a private network.
    [[nodiscard]] bool start(int count, std::string& error);
    [[nodiscard]] std::string address(int host) const;

    // What runs `program` with `arguments` inside host i (through "ip netns exec").
    [[nodiscard]] static std::filesystem::path program();
    [[nodiscard]] std::vector<std::string> arguments(int host, const std::filesystem::path& program,
                                                     const std::vector<std::string>& arguments) const;

private:
    std::vector<std::string> namespaces_;
};

}  // namespace testsupport
