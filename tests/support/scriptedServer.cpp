/*
 * Serves raw TCP on loopback for tests that script a server's behaviour byte by byte. One thread
 * accepts connections and gives each its own worker, which runs the handler with a
 * ScriptedConnection and then shuts the socket down. lock_ guards the recorded requests and the
 * list of connections, which the workers and the acceptor share with the test. Descriptors stay
 * open until the server is destroyed, after all threads have been joined.
 */
#include "support/scriptedServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace testsupport {

// Reads one byte at a time so that nothing after the blank line is consumed; a body stays in the
// socket for readExactly. An early end or an error gives an empty string, and such a partial head
// is not recorded.
std::string ScriptedConnection::readRequest() {
    std::string head;
    for (;;) {
        char byte = 0;
        const ssize_t got = ::recv(fd_.load(), &byte, 1, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got != 1) {
            return {};
        }
        head.push_back(byte);
        if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0) {
            server_.record(head);
            return head;
        }
    }
}

// Returns fewer bytes than asked when the peer ends early or recv fails, so callers compare the
// size.
std::string ScriptedConnection::readExactly(std::size_t count) {
    std::string bytes(count, '\0');
    std::size_t have = 0;
    while (have < count) {
        const ssize_t got = ::recv(fd_.load(), bytes.data() + have, count - have, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        have += static_cast<std::size_t>(got);
    }
    bytes.resize(have);
    return bytes;
}

// Discards whatever still arrives and returns once the peer closes, the socket fails or the
// server's destructor shuts it down.
void ScriptedConnection::waitForEnd() {
    char sink[4096];
    for (;;) {
        const ssize_t got = ::recv(fd_.load(), sink, sizeof sink, 0);
        if (got > 0 || (got < 0 && errno == EINTR)) {
            continue;
        }
        return;
    }
}

bool ScriptedConnection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // would end the test process. send may take only part of the bytes, hence the loop.
        const ssize_t sent = ::send(fd_.load(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Pauses between pieces but not after the last: 10 bytes in pieces of 4 go out as 4, 4 and 2 with
// two gaps. pieceSize must be above 0, or the loop makes no progress.
bool ScriptedConnection::sendSlowly(std::string_view bytes, std::chrono::milliseconds gap,
                                    std::size_t pieceSize) {
    while (!bytes.empty()) {
        const std::size_t piece = std::min(pieceSize, bytes.size());
        if (!send(bytes.substr(0, piece))) {
            return false;
        }
        bytes.remove_prefix(piece);
        if (!bytes.empty()) {
            std::this_thread::sleep_for(gap);
        }
    }
    return true;
}

// Leaves the descriptor open, so its number cannot be reused while another thread still holds it;
// the server's destructor closes it.
void ScriptedConnection::close() {
    // shutdown first so that the peer sees the end even while another thread reads this socket
    ::shutdown(fd_.load(), SHUT_RDWR);
}

ScriptedServer::ScriptedServer(Handler handler) : handler_(std::move(handler)) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return;
    }
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // The port stays 0, which lets the system pick a free one; getsockname then reads it back for
    // port_.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return;
    }
    listenFd_ = fd;
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

ScriptedServer::~ScriptedServer() {
    // The order matters: the acceptor is joined first so that no connection or worker is added
    // afterwards, then the sockets are shut down to wake the handlers.
    stopping_ = true;
    if (listenFd_ >= 0) {
        ::shutdown(listenFd_, SHUT_RDWR);  // wakes accept()
    }
    if (acceptor_.joinable()) {
        acceptor_.join();
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (auto& connection : open_) {
            ::shutdown(connection->fd_.load(), SHUT_RDWR);  // wakes a handler blocked in recv
        }
    }
    // Joined without lock_, because a handler may still need it in record().
    for (std::thread& worker : workers_) {
        worker.join();
    }
    for (auto& connection : open_) {
        ::close(connection->fd_.load());
    }
    if (listenFd_ >= 0) {
        ::close(listenFd_);
    }
}

std::string ScriptedServer::address() const {
    return "127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> ScriptedServer::requests() const {
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
}

void ScriptedServer::record(std::string request) {
    std::lock_guard<std::mutex> guard(lock_);
    requests_.push_back(std::move(request));
}

void ScriptedServer::acceptLoop() {
    while (!stopping_) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return;
        }
        const int index = connections_++;
        // Held until the worker is listed. The connection sits behind a unique_ptr, so the pointer
        // given to the worker stays valid when open_ grows.
        std::lock_guard<std::mutex> guard(lock_);
        open_.push_back(std::unique_ptr<ScriptedConnection>(new ScriptedConnection(*this, fd)));
        ScriptedConnection* connection = open_.back().get();
        workers_.emplace_back([this, connection, index] {
            handler_(*connection, index);
            // The handler is done: the client sees the end of the stream.
            connection->close();
        });
    }
}

}  // namespace testsupport
