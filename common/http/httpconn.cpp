#include "http/httpconn.h"

#include "kernel/logs.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>
#include <stdexcept>

namespace launcher {
namespace {

// Body bytes are read in pieces of this size so that memory grows with what actually arrives,
// not with what a server announces.
constexpr std::size_t kBodyReadPiece = 64 * 1024;

class SocketByteSource final : public ByteSource {
public:
    explicit SocketByteSource(int fd) : fd_(fd) {}
    bool next(std::uint8_t& byte) override {
        for (;;) {
            const ssize_t got = ::recv(fd_, &byte, 1, 0);
            if (got == 1) {
                return true;
            }
            if (got < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
    }

private:
    int fd_;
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
        if (value > 65535) {
            return 0;
        }
    }
    return negative ? 0 : static_cast<int>(value);
}

// Request text must not carry bytes that would end the request line or start a header early.
bool safeForRequestLine(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F;
    });
}

std::string dotted(std::uint32_t networkAddress) {
    in_addr address{};
    address.s_addr = networkAddress;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

}  // namespace

SocketHandle& SocketHandle::operator=(SocketHandle&& other) noexcept {
    if (this != &other) {
        reset(other.release());
    }
    return *this;
}

void SocketHandle::reset(int fd) {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
}

int SocketHandle::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

std::uint32_t getaddrbyname(const std::string& name) {
    in_addr direct{};
    if (::inet_pton(AF_INET, name.c_str(), &direct) == 1) {
        return direct.s_addr;
    }
    LOG(LL_INFO, "gethostbyname(%s)... ", name.c_str());
    // getaddrinfo rather than gethostbyname: several threads resolve at the same time, and
    // gethostbyname answers in one static buffer.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return noAddress;
    }
    std::uint32_t address = noAddress;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addr != nullptr) {
            address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
            break;
        }
    }
    ::freeaddrinfo(found);
    if (address != noAddress) {
        LOG(LL_INFO, "%s\n", dotted(address).c_str());
    }
    return address;
}

BaseAddress parseBaseAddress(std::string_view address) {
    BaseAddress parsed;
    std::string working(address);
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
    peerPort_ = htons(static_cast<std::uint16_t>(targetPort));
    if (peerAddress_ == noAddress || targetPort <= 0) {
        peerAddress_ = noAddress;
        sock_.reset();
        return;
    }
    connect();
}

void HttpConnection::connect() {
    sock_.reset();
    if (peerAddress_ == noAddress) {
        return;
    }
    SocketHandle fresh(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!fresh.valid()) {
        return;
    }
    LOG(LL_INFO, "connect(%s)... ", dotted(peerAddress_).c_str());
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = peerPort_;
    peer.sin_addr.s_addr = peerAddress_;
    if (::connect(fresh.get(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        return;
    }
    LOG(LL_INFO, "ok\n");
    sock_ = std::move(fresh);
    applyTimeout();
}

void HttpConnection::setIdleTimeout(std::chrono::milliseconds timeout) {
    idleTimeout_ = timeout;
    applyTimeout();
}

void HttpConnection::applyTimeout() {
    if (!sock_.valid()) {
        return;
    }
    timeval limit{};
    limit.tv_sec = static_cast<time_t>(idleTimeout_.count() / 1000);
    limit.tv_usec = static_cast<suseconds_t>((idleTimeout_.count() % 1000) * 1000);
    ::setsockopt(sock_.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(sock_.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

std::int32_t HttpConnection::query(std::string_view base, std::string_view resource,
                                   std::string_view extraHeaders, bool close) {
    if (!sock_.valid()) {
        return httpResult::failed;
    }
    const std::string baseText(base);
    const std::string resourceText(resource);
    const std::size_t slash = base.find('/');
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
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof request) {
        // A cut request would ask for another resource or lose its last lines; send nothing.
        LOG(LL_ERROR, "Request longer than %i bytes; q=%s; url=%s", static_cast<int>(maxRequestSize),
            resourceText.c_str(), baseText.c_str());
        return httpResult::failed;
    }
    const std::string text(request, static_cast<std::size_t>(length));
    LOG(LL_DEBUG, " <<< %s", text.c_str());

    std::int32_t result = sendAndReadHead(text);
    if (result != httpResult::failed) {
        return result;
    }
    LOG(LL_ERROR, "send failed! query: %s; url:%s", resourceText.c_str(), baseText.c_str());
    sock_.reset();
    connect();
    if (sock_.valid()) {
        result = sendAndReadHead(text);
        if (result != httpResult::failed) {
            return result;
        }
    }
    sock_.reset();
    return httpResult::failed;
}

std::int32_t HttpConnection::sendAndReadHead(const std::string& request) {
    // MSG_NOSIGNAL: a peer that has gone must fail the send, not end the process with SIGPIPE.
    const ssize_t sent = ::send(sock_.get(), request.data(), request.size(), MSG_NOSIGNAL);
    if (sent != static_cast<ssize_t>(request.size())) {
        return httpResult::failed;
    }
    return readResponseHead();
}

std::int32_t HttpConnection::readResponseHead() {
    serverDate_ = boost::posix_time::second_clock::universal_time();
    ResponseHead head;
    head.serverDate = serverDate_;
    head.lastModified = lastModified_;
    SocketByteSource source(sock_.get());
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
    while (got < into.size()) {
        const ssize_t n = ::recv(sock_.get(), into.data() + got, into.size() - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

bool HttpConnection::query(std::string_view base, std::string_view resource, std::vector<std::uint8_t>& body,
                           bool close) {
    const std::string baseText(base);
    const std::string resourceText(resource);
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
        body.reserve(wanted);
    } catch (const std::exception&) {  // bad_alloc, or a length beyond what a vector can hold
        reserved = false;
    }
    if (!reserved) {
        LOG(LL_ERROR, "Cannot hold a body of %i bytes; q=%s; url=%s", length, resourceText.c_str(),
            baseText.c_str());
        // The unread body would be taken for the next answer's head.
        sock_.reset();
        return false;
    }
    while (body.size() < wanted) {
        const std::size_t start = body.size();
        const std::size_t piece = std::min(kBodyReadPiece, wanted - start);
        body.resize(start + piece);
        const ssize_t n = ::recv(sock_.get(), body.data() + start, piece, 0);
        if (n > 0) {
            body.resize(start + static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            body.resize(start);
        } else {
            body.resize(start);
            sock_.reset();
            return false;
        }
    }
    return true;
}

}  // namespace launcher
