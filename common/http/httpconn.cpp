/*
 * Keeps one TCP connection to a server or proxy and sends GET requests over it. The constructor
 * splits the address, resolves the target and connects; the resolved address and port are kept, so
 * connect can open a fresh socket without another lookup. The low-level query builds the request,
 * has sendAndReadHead send it and read the head, and leaves the body on the socket. The buffered
 * query builds on it and reads the announced bytes. Since answers follow each other on a
 * kept-alive socket, a body must be read completely before the next request.
 */
#include "http/httpconn.h"

#include "kernel/logs.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cstdio>
#include <new>
#include <stdexcept>

namespace launcher {
namespace {

// Body bytes are read in pieces of this size so that memory grows with what actually arrives,
// not with what a server announces.
constexpr std::size_t kBodyReadPiece = 64 * 1024;

// Asks the socket for one byte per call, so no body bytes are taken along with the head. It holds
// a reference, so the socket must outlive it.
class SocketByteSource final : public ByteSource {
public:
    explicit SocketByteSource(platform::Socket& socket) : socket_(socket) {}
    bool next(std::uint8_t& byte) override {
        const auto got = socket_.receive(std::span<std::uint8_t>(&byte, 1));
        return got && *got == 1;
    }

private:
    platform::Socket& socket_;
};

// atoi-like: blanks and tabs, an optional sign, digits up to the first non-digit. Anything that
// is not a usable TCP port becomes 0, which no connection accepts.
int parsePort(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Stopping here keeps the value below 655360, so it cannot overflow. "70000" gives 0 at
        // its fifth digit, while "80x" gives 80.
        if (value > 65535) {
            return 0;
        }
    }
    return negative ? 0 : static_cast<int>(value);
}

// Request text must not carry bytes that would end the request line or start a header early.
bool safeForRequestLine(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        // Plain char may be signed; without the cast, bytes from 0x80 up could be negative and be
        // refused as control characters.
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F;
    });
}

}  // namespace

std::uint32_t getaddrbyname(const std::string& name) {
    if (const auto direct = platform::parseDottedQuad(name))
        return *direct;
    LOG(LL_INFO, "gethostbyname(%s)... ", name.c_str());
    // The resolver's thread-safe lookup rather than gethostbyname: several threads resolve at
    // the same time, and gethostbyname answers in one static buffer.
    const auto found = platform::lookUpIpv4(name);
    // The all-ones address doubles as the failure mark, so a lookup that yields it counts as
    // failed.
    if (!found || *found == noAddress)
        return noAddress;
    LOG(LL_INFO, "%s\n", platform::dottedQuad(*found).c_str());
    return *found;
}

BaseAddress parseBaseAddress(std::string_view address) {
    BaseAddress parsed;
    std::string working(address);
    // The added slash guarantees that the search below finds one. "host:8080" becomes "host:8080/"
    // and splits into "host", 8080 and "/"; an empty address gives an empty host, port 80 and "/".
    if (working.empty() || working.back() != '/') {
        working.push_back('/');
    }
    const std::size_t slash = working.find('/');
    // Only a colon before the path names a port; "host/a:b" is host "host" on port 80.
    const std::size_t colon = working.find(':');
    const bool hasPort = colon != std::string::npos && colon < slash;
    parsed.host = working.substr(0, hasPort ? colon : slash);
    parsed.port = hasPort ? parsePort(std::string_view(working).substr(colon + 1, slash - colon - 1)) : 80;
    parsed.path = working.substr(slash);
    return parsed;
}

HttpConnection::HttpConnection(std::string baseAddress, std::string_view proxy)
    : serverDate_(boost::posix_time::not_a_date_time), lastModified_(boost::posix_time::not_a_date_time) {
    const BaseAddress parsed = parseBaseAddress(baseAddress);
    // Both must be set before resolveAndConnect, which starts from them. They keep naming the
    // server even when a proxy is used, and the Host header is written from host_.
    host_ = parsed.host;
    port_ = parsed.port;
    resolveAndConnect(proxy);
}

void HttpConnection::resolveAndConnect(std::string_view proxy) {
    std::string targetHost = host_;
    int targetPort = port_;
    if (!proxy.empty()) {
        const BaseAddress parsedProxy = parseBaseAddress(proxy);
        targetHost = parsedProxy.host;
        targetPort = parsedProxy.port;
    }
    peerAddress_ = getaddrbyname(targetHost);
    peerPort_ = static_cast<std::uint16_t>(targetPort);
    if (peerAddress_ == noAddress || targetPort <= 0) {
        // An unusable port also wipes the address, so a later connect returns at once instead of
        // trying port 0.
        peerAddress_ = noAddress;
        sock_.close();
        return;
    }
    connect();
}

void HttpConnection::connect() {
    // The old socket goes first, so a failed attempt leaves the object unconnected rather than on
    // a stale connection.
    sock_.close();
    if (peerAddress_ == noAddress) {
        return;
    }
    LOG(LL_INFO, "connect(%s)... ", platform::dottedQuad(peerAddress_).c_str());
    auto fresh = platform::Socket::connectTcp(peerAddress_, peerPort_, connectTimeout);
    if (!fresh) {
        return;
    }
    LOG(LL_INFO, "ok\n");
    sock_ = std::move(*fresh);
    // The idle limit belongs to a socket, so each new one needs it applied again from
    // idleTimeout_.
    applyTimeout();
}

void HttpConnection::setIdleTimeout(std::chrono::milliseconds timeout) {
    idleTimeout_ = timeout;
    applyTimeout();
}

void HttpConnection::applyTimeout() {
    if (sock_.valid()) {
        (void)sock_.setIdleLimit(idleTimeout_);
    }
}

std::int32_t HttpConnection::query(std::string_view base, std::string_view resource,
                                   std::string_view extraHeaders, bool close) {
    // A closed connection is not reopened here; the caller must call connect first.
    if (!sock_.valid()) {
        return httpResult::failed;
    }
    const std::string baseText(base);
    const std::string resourceText(resource);
    const std::size_t slash = base.find('/');
    // Base "host/files/" with resource "a.txt" asks for "/files/a.txt"; a base without a slash
    // asks from "/".
    const std::string path =
        slash == std::string_view::npos ? std::string("/") : std::string(base.substr(slash));
    if (!safeForRequestLine(path) || !safeForRequestLine(resource) || !safeForRequestLine(host_)) {
        LOG(LL_ERROR, "Request refused, blank or control character in it; q=%s; url=%s", resourceText.c_str(),
            baseText.c_str());
        return httpResult::failed;
    }

    const auto seconds = static_cast<std::int32_t>(static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count()));
    const std::string headers(extraHeaders);
    char request[maxRequestSize];
    const int length = std::snprintf(
        request, sizeof request, "GET %s%s?%i HTTP/1.1\r\nHost: %s\r\n%sConnection: %s\r\n\r\n", path.c_str(),
        resourceText.c_str(), seconds, host_.c_str(), headers.c_str(), close ? "close" : "keep-alive");
    // snprintf returns the length the whole text needs without its terminating zero, so a result
    // equal to the buffer size already means a cut. The longest request that passes has 299
    // characters.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof request) {
        // A cut request would ask for another resource or lose its last lines; send nothing.
        LOG(LL_ERROR, "Request longer than %i bytes; q=%s; url=%s", static_cast<int>(maxRequestSize),
            resourceText.c_str(), baseText.c_str());
        return httpResult::failed;
    }
    const std::string text(request, static_cast<std::size_t>(length));
    LOG(LL_DEBUG, " <<< %s", text.c_str());

    std::int32_t result = sendAndReadHead(text);
    // Absent and notModified are answers and return here. A status such as 500, or a 200 without a
    // usable length, also comes back as failed and so is sent a second time.
    if (result != httpResult::failed) {
        return result;
    }
    LOG(LL_ERROR, "send failed! query: %s; url:%s", resourceText.c_str(), baseText.c_str());
    // The old socket may still hold part of an answer, which a repeated request would read as its
    // own head.
    sock_.close();
    connect();
    if (sock_.valid()) {
        result = sendAndReadHead(text);
        if (result != httpResult::failed) {
            return result;
        }
    }
    // After the second failure the object stays unconnected, so later queries fail until connect
    // is called.
    sock_.close();
    return httpResult::failed;
}

std::int32_t HttpConnection::sendAndReadHead(const std::string& request) {
    const auto sent = sock_.send(request);
    if (!sent || *sent != request.size()) {
        return httpResult::failed;
    }
    return readResponseHead();
}

std::int32_t HttpConnection::readResponseHead() {
    // The local clock is stored first and stays when no Date header parses. The earlier
    // lastModified_ is passed in likewise, so a response without that header keeps it.
    serverDate_ = boost::posix_time::second_clock::universal_time();
    ResponseHead head;
    head.serverDate = serverDate_;
    head.lastModified = lastModified_;
    SocketByteSource source(sock_);
    // The qualifier is needed because the member of the same name hides the free function.
    const std::int32_t result = launcher::readResponseHead(source, head);
    serverDate_ = head.serverDate;
    lastModified_ = head.lastModified;
    return result;
}

bool HttpConnection::receiveAll(std::span<std::uint8_t> into) {
    if (!sock_.valid()) {
        return false;
    }
    std::size_t got = 0;
    // One receive may deliver less than asked, so the loop goes on behind what has arrived. An
    // empty span succeeds without reading; after a failure the front of the span may already be
    // overwritten.
    while (got < into.size()) {
        const auto n = sock_.receive(into.subspan(got));
        if (!n || *n == 0) {
            return false;
        }
        got += *n;
    }
    return true;
}

bool HttpConnection::query(std::string_view base, std::string_view resource, std::vector<std::uint8_t>& body,
                           bool close) {
    const std::string baseText(base);
    const std::string resourceText(resource);
    // The string_view as third argument selects the low-level overload.
    const std::int32_t length = query(base, resource, std::string_view{}, close);
    if (length == httpResult::notModified) {
        LOG(LL_ERROR, "Http resource wasn't modified (304); q=%s; url=%s", resourceText.c_str(),
            baseText.c_str());
        return false;
    }
    if (length < 0) {
        LOG(LL_ERROR, "Server error !(206, 200); q=%s; url=%s", resourceText.c_str(), baseText.c_str());
        return false;
    }
    // Cleared after the checks above, so a 304 or a failed request leaves the caller's old content
    // in the body.
    body.clear();
    if (length == 0) {
        LOG(LL_ERROR, "Resource wasn't find (404, 301, 302) or empty; q=%s; url=%s", resourceText.c_str(),
            baseText.c_str());
        return true;
    }
    if (!sock_.valid()) {
        return false;
    }
    const auto wanted = static_cast<std::size_t>(length);
    bool reserved = true;
    try {
        // Once this succeeds, the resizes below stay within the capacity and do not reallocate.
        body.reserve(wanted);
    } catch (const std::exception&) {  // bad_alloc, or a length beyond what a vector can hold
        reserved = false;
    }
    if (!reserved) {
        LOG(LL_ERROR, "Cannot hold a body of %i bytes; q=%s; url=%s", length, resourceText.c_str(),
            baseText.c_str());
        // The unread body would be taken for the next answer's head.
        sock_.close();
        return false;
    }
    while (body.size() < wanted) {
        const std::size_t start = body.size();
        // For 100000 bytes the first piece is 65536 and the next at most 34464, so bytes of a
        // following answer are never taken.
        const std::size_t piece = std::min(kBodyReadPiece, wanted - start);
        // The vector must hold the piece before receive can write into it; afterwards it is
        // trimmed to what really came.
        body.resize(start + piece);
        const auto n = sock_.receive(std::span<std::uint8_t>(body.data() + start, piece));
        if (!n || *n == 0) {
            body.resize(start);
            sock_.close();
            return false;
        }
        body.resize(start + *n);
    }
    return true;
}

}  // namespace launcher
