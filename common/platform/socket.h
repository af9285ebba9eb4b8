#pragma once
// A TCP connection over IPv4, owned: the descriptor closes when its owner goes. Every wait has
// a time limit (the connect, and each send or receive while the peer sends nothing), so a peer
// that accepts and then stays silent fails the call instead of holding the caller; a slow peer
// that keeps sending is never cut. The limit is on silence, not on the whole transfer.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/ownedHandle.h"
#include "platform/result.h"

namespace platform {

// An IPv4 address in network byte order.
using Ipv4Address = std::uint32_t;

// A dotted quad ("10.1.2.3"), converted without any lookup.
[[nodiscard]] std::optional<Ipv4Address> parseDottedQuad(const std::string& text);
// The name's first IPv4 address from the resolver (safe on several threads at once).
[[nodiscard]] std::optional<Ipv4Address> lookUpIpv4(const std::string& name);
[[nodiscard]] std::string dottedQuad(Ipv4Address address);

class Socket {
public:
    Socket() = default;

    // Connects to `address`:`port` (port in host order), giving up with ETIMEDOUT when the
    // peer has not accepted within `limit`. The socket is not inherited by started programs.
    [[nodiscard]] static Result<Socket> connectTcp(Ipv4Address address, std::uint16_t port,
                                                   std::chrono::milliseconds limit);

    [[nodiscard]] bool valid() const { return fd_.valid(); }
    void close();

    // How long each later send or receive may wait for the peer before it fails with ETIMEDOUT.
    Status setIdleLimit(std::chrono::milliseconds limit);

    // One send of `bytes`: the count the system took (a peer that has gone fails the call; it
    // never raises SIGPIPE).
    [[nodiscard]] Result<std::size_t> send(std::span<const char> bytes);
    // Up to `into.size()` bytes as they arrive: the count, 0 at the end of the stream.
    [[nodiscard]] Result<std::size_t> receive(std::span<std::uint8_t> into);

    // What a wait of at most `limit` found: bytes (or the end of the stream) to receive, or a
    // connection that failed or was shut down.
    struct Readiness {
        bool readable = false;
        bool broken = false;
    };
    [[nodiscard]] Readiness poll(std::chrono::milliseconds limit) const;
    // Ends both directions: a send or receive blocked on another thread returns at once. The
    // descriptor stays open until close, so it is safe while another thread still uses it.
    void shutdown();

private:
    explicit Socket(int fd) : fd_(fd) {}

    Descriptor fd_;
};

}  // namespace platform
