/*
 * Resolves IPv4 addresses and wraps a TCP connection whose blocking calls have time limits. An
 * address comes from parsing or name lookup, connectTcp turns it into a connected blocking socket,
 * and setIdleLimit then bounds each send and receive. Addresses stay in network byte order
 * throughout, so they pass between these functions unconverted. Calls interrupted by a signal are
 * repeated, and failures come back as errno values.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {
namespace {

// A receive or send that ran into its time limit reports EAGAIN; callers see a time-out.
int waitError(int error) {
    return error == EAGAIN || error == EWOULDBLOCK ? ETIMEDOUT : error;
}

int pollMilliseconds(std::chrono::milliseconds limit) {
    // poll takes an int and waits without end on a negative one, so a limit already passed becomes
    // 0 and a huge one the largest int.
    return limit.count() > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(std::max<long long>(limit.count(), 0));
}

}  // namespace

std::optional<Ipv4Address> parseDottedQuad(const std::string& text) {
    in_addr direct{};
    if (::inet_pton(AF_INET, text.c_str(), &direct) != 1)
        return std::nullopt;
    return direct.s_addr;
}

std::optional<Ipv4Address> lookUpIpv4(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type the list would repeat an address for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return std::nullopt;
    std::optional<Ipv4Address> address;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addr != nullptr) {
            // Copied out, as the list is freed before returning.
            address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
            break;
        }
    }
    ::freeaddrinfo(found);
    return address;
}

std::string dottedQuad(Ipv4Address address) {
    in_addr value{};
    value.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &value, text, sizeof text);
    return text;
}

void Socket::close() {
    fd_.reset();
}

Result<Socket> Socket::connectTcp(Ipv4Address address, std::uint16_t port, std::chrono::milliseconds limit) {
    // Non-blocking for the connect only: a blocking one waits as long as the system retries
    // (minutes for an address that drops the handshake).
    Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP));
    if (!socket.valid())
        return Result<Socket>::fromErrno();
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    // The port arrives in host order and is converted; the address already is in network order.
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = address;
    if (::connect(socket.fd_.get(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        // EINPROGRESS is the normal answer of a non-blocking connect: the handshake goes on and
        // poll waits for it.
        if (errno != EINPROGRESS)
            return Result<Socket>::fromErrno();
        pollfd waiting{socket.fd_.get(), POLLOUT, 0};
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // Computed anew each round, so that signals interrupting poll cannot stretch the
            // limit.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            const int ready = ::poll(&waiting, 1, pollMilliseconds(left));
            if (ready > 0)
                break;
            if (ready == 0)
                return Result<Socket>::failure(ETIMEDOUT);
            if (errno != EINTR)
                return Result<Socket>::fromErrno();
        }
        // Becoming writable only says that the attempt is over. SO_ERROR holds its outcome, such
        // as ECONNREFUSED.
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(socket.fd_.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0)
            return Result<Socket>::fromErrno();
        if (error != 0)
            return Result<Socket>::failure(error);
    }
    // Back to blocking: send and receive count on waiting in the call, and the idle limit has no
    // effect on a non-blocking socket.
    const int flags = ::fcntl(socket.fd_.get(), F_GETFL);
    if (flags < 0 || ::fcntl(socket.fd_.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return Result<Socket>::fromErrno();
    return socket;
}

// Bounds each single call, not a whole transfer. 1500 ms become 1 s and 500000 µs; zero switches
// the limit off.
Status Socket::setIdleLimit(std::chrono::milliseconds limit) {
    if (!fd_.valid())
        return Status::failure(EBADF);
    timeval value{};
    value.tv_sec = static_cast<time_t>(limit.count() / 1000);
    value.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
    if (::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) != 0 ||
        ::setsockopt(fd_.get(), SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value) != 0)
        return Status::fromErrno();
    return {};
}

// May take fewer bytes than given; the caller sends the rest. MSG_NOSIGNAL turns a closed
// connection into EPIPE instead of a SIGPIPE that would end the process.
Result<std::size_t> Socket::send(std::span<const char> bytes) {
    if (!fd_.valid())
        return Result<std::size_t>::failure(EBADF);
    for (;;) {
        const ssize_t sent = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent >= 0)
            return static_cast<std::size_t>(sent);
        if (errno != EINTR)
            return Result<std::size_t>::failure(waitError(errno));
    }
}

// For a non-empty buffer, 0 means that the peer has finished sending.
Result<std::size_t> Socket::receive(std::span<std::uint8_t> into) {
    if (!fd_.valid())
        return Result<std::size_t>::failure(EBADF);
    for (;;) {
        const ssize_t got = ::recv(fd_.get(), into.data(), into.size(), 0);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            return Result<std::size_t>::failure(waitError(errno));
    }
}

// Neither flag set means that the limit passed quietly.
Socket::Readiness Socket::poll(std::chrono::milliseconds limit) const {
    Readiness readiness;
    if (!fd_.valid()) {
        readiness.broken = true;
        return readiness;
    }
    pollfd waiting{fd_.get(), POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&waiting, 1, pollMilliseconds(limit));
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) {
        readiness.broken = true;
        return readiness;
    }
    // Both flags can be set together: a peer that hung up may have left data to read.
    readiness.readable = (waiting.revents & POLLIN) != 0;
    readiness.broken = (waiting.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    return readiness;
}

// Ends the traffic but keeps the descriptor, so a thread blocked in receive wakes up while the
// number cannot yet be reused; close gives it back.
void Socket::shutdown() {
    if (fd_.valid())
        (void)::shutdown(fd_.get(), SHUT_RDWR);
}

}  // namespace platform
