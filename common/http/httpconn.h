#pragma once
// The launcher's own minimal HTTP/1.1 client: GET only, IPv4 only, one blocking socket, no
// redirects, no chunked bodies. Every request carries "?" and the current Unix seconds so that
// no cache on the way answers with a stale copy. Each user keeps its own object on its own
// stack; objects are never shared between threads.

#include "http/httpResponseHead.h"
#include "platform/socket.h"

#include <boost/date_time/posix_time/ptime.hpp>

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

// An IPv4 address in network byte order; `noAddress` (all bits set) when a lookup failed.
inline constexpr std::uint32_t noAddress = 0xFFFFFFFFu;

// A dotted quad converts directly; any other name is looked up (IPv4 only), its first address
// answered and logged.
[[nodiscard]] std::uint32_t getaddrbyname(const std::string& name);

// The parts of a base address "host[:port][/path]" (no scheme).
struct BaseAddress {
    std::string host;
    // 80 when the address names none; 0 when the text after the colon is no usable port.
    int port = 80;
    // From the first '/' on, always ending in '/'.
    std::string path;
};
[[nodiscard]] BaseAddress parseBaseAddress(std::string_view address);

class HttpConnection {
public:
    // A request text, terminating zero included, must fit in this many bytes; a longer one fails.
    static constexpr std::size_t maxRequestSize = 300;
    // How long a connect may take. The design's blocking connect waits as long as the system
    // retries, minutes for an address that drops the handshake.
    static constexpr std::chrono::milliseconds connectTimeout{10000};
    // How long a connected socket may wait for the server's next bytes (or for room to send)
    // before the request fails; a slow but moving transfer is never cut. With the one retry a
    // server that accepts and never answers costs twice this, which keeps the start-up's
    // requests to a silent server (and the checksum query after them) near half a minute.
    static constexpr std::chrono::milliseconds defaultIdleTimeout{10000};

    // Parses `baseAddress`, resolves the target (the proxy when `proxy` is "host:port", else the
    // server) and connects. A failed lookup or connect leaves the object unconnected; the next
    // query then fails.
    explicit HttpConnection(std::string baseAddress, std::string_view proxy = {});
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;
    ~HttpConnection() = default;

    // (Re)connects to the target; afterwards the object is connected or not.
    void connect();

    // The low-level request of `base` (from its first '/') followed directly by `resource`.
    // `extraHeaders` are whole lines ending in CR LF; `close` chooses "Connection: close" over
    // keep-alive. Answers a length or one of `httpResult`. A failure on the first connection is
    // retried once on a fresh one. The body, if any, is left for `receiveAll`.
    [[nodiscard]] std::int32_t query(std::string_view base, std::string_view resource,
                                     std::string_view extraHeaders, bool close);

    // The buffered request: 404, 301, 302 and an empty 200 answer true with an empty `body`
    // (test its size); 304 and failures answer false; otherwise `body` receives exactly the
    // announced bytes (on failure it keeps what arrived).
    [[nodiscard]] bool query(std::string_view base, std::string_view resource,
                             std::vector<std::uint8_t>& body, bool close);

    // Fills `into` completely from the socket; false when the connection ends or fails first.
    [[nodiscard]] bool receiveAll(std::span<std::uint8_t> into);

    // Applies to the current socket and to every later one of this object.
    void setIdleTimeout(std::chrono::milliseconds timeout);

    // Ends the connection; every later query of this object fails at once.
    void close() { sock_.close(); }

    [[nodiscard]] bool connected() const { return sock_.valid(); }
    [[nodiscard]] const std::string& host() const { return host_; }
    [[nodiscard]] int port() const { return port_; }
    // The Date of the last response (the local clock's UTC time when it sent none or an
    // unreadable one), and the Last-Modified of the last response that carried one.
    [[nodiscard]] boost::posix_time::ptime serverDate() const { return serverDate_; }
    [[nodiscard]] boost::posix_time::ptime lastModified() const { return lastModified_; }

private:
    void resolveAndConnect(std::string_view proxy);
    [[nodiscard]] std::int32_t sendAndReadHead(const std::string& request);
    [[nodiscard]] std::int32_t readResponseHead();
    void applyTimeout();

    platform::Socket sock_;
    std::uint32_t peerAddress_ = noAddress;  // network order
    std::uint16_t peerPort_ = 0;
    int port_ = 80;
    std::string host_;
    boost::posix_time::ptime serverDate_;
    boost::posix_time::ptime lastModified_;
    std::chrono::milliseconds idleTimeout_ = defaultIdleTimeout;
};

}  // namespace launcher
