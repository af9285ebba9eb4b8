/*
 * Builds a small network out of "ip" commands: a bridge in the test's namespace and, for each
 * host, a further namespace joined to it by a veth pair. enterPrivateNetwork comes first, so that
 * the bridge and links are created away from the machine's own; HostBridge::start then makes the
 * hosts, and arguments wraps a command line to run inside one of them. The destructor deletes the
 * namespaces that start recorded.
 */
#include "support/privateNetwork.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace testsupport {
namespace {

// The command's own output is discarded, so error names the command but not its cause.
bool run(const std::string& command, std::string& error) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) == 0)
        return true;
    error = "failed: " + command;
    return false;
}

}  // namespace

bool enterPrivateNetwork(std::string& error) {
    if (::geteuid() != 0) {
        error = "needs root: a private network namespace for the launchers and servers of this test";
        return false;
    }
    if (::unshare(CLONE_NEWNET) != 0) {
        error = std::string("cannot make a private network namespace: ") + std::strerror(errno);
        return false;
    }
    return run("ip link set lo up", error);
}

HostBridge::~HostBridge() {
    std::string ignored;
    for (const std::string& name : namespaces_)
        (void)run("ip netns delete " + name, ignored);
}

bool HostBridge::start(int count, std::string& error) {
    // Namespace names are machine-wide; the links live in the test's private namespace.
    const std::string prefix = "velmora" + std::to_string(::getpid()) + "-";
    if (!run("ip link add vbr type bridge", error) ||
        !run(std::string("ip addr add ") + kHubAddress + "/24 dev vbr", error) ||
        !run("ip link set vbr up", error))
        return false;
    for (int i = 0; i < count; ++i) {
        const std::string name = prefix + std::to_string(i);
        const std::string hub = "vh" + std::to_string(i);
        const std::string peer = "vp" + std::to_string(i);
        if (!run("ip netns add " + name, error))
            return false;
        // Recorded before the links are made, so that the destructor also removes a host whose
        // setup fails halfway.
        namespaces_.push_back(name);
        // The peer gets its address only after the move, because moving an interface to another
        // namespace drops its addresses.
        if (!run("ip link add " + hub + " type veth peer name " + peer, error) ||
            !run("ip link set " + hub + " master vbr up", error) ||
            !run("ip link set " + peer + " netns " + name, error) ||
            !run("ip -n " + name + " addr add " + address(i) + "/24 dev " + peer, error) ||
            !run("ip -n " + name + " link set " + peer + " up", error) ||
            !run("ip -n " + name + " link set lo up", error))
            return false;
    }
    return true;
}

std::string HostBridge::address(int host) const {
    return "10.77.0." + std::to_string(10 + host);
}

std::filesystem::path HostBridge::program() {
    return "/usr/sbin/ip";
}

std::vector<std::string> HostBridge::arguments(int host, const std::filesystem::path& program,
                                               const std::vector<std::string>& arguments) const {
    // For host 0 this gives netns exec velmoraPID-0 PROGRAM and then the caller's arguments; at()
    // throws for a host that start did not create.
    std::vector<std::string> all = {"netns", "exec", namespaces_.at(static_cast<size_t>(host)),
                                    program.string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return all;
}

}  // namespace testsupport
