/*
 * Opens TCP connections and serves each on a detached thread that runs the client's callback.
 * connect() resolves the host, opens the socket and hands it to a ConnectionThread, then waits
 * until that thread has entered the connection in the client's list. The thread runs the callback,
 * lingers, leaves the list and closes the socket. stop() refuses new connections, shuts down the
 * listed ones and waits for the list to empty. Where both locks are held, listLock_ is taken
 * before stateLock_.
 */
#include "servlib/servClientTcp.h"

#include <algorithm>
#include <charconv>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "kernel/thread.h"

namespace servlib {

namespace {

constexpr size_t initialBufferBytes = 1024;
constexpr size_t receiveStep = 2048;
// A connection lingers this long after its callback, so the peer sees our last bytes first.
constexpr auto lingerAfterCallback = std::chrono::milliseconds(100);

std::optional<platform::Ipv4Address> addressOf(const std::string& host) {
    // A dotted address is used directly, which spares a name lookup.
    if (auto dotted = platform::parseDottedQuad(host))
        return dotted;
    return platform::lookUpIpv4(host);
}

}  // namespace

// Owns one connection for its whole life. It holds its own copy of the callback, while client_ is
// a plain reference that is valid only until detach(): once the list is empty, stop() can return
// and the client can be destroyed.
class serv_client_tcp_c::ConnectionThread final : public Thread {
public:
    ConnectionThread(serv_client_tcp_c& client, std::unique_ptr<out_connection_c> connection,
                     std::promise<bool> listed)
        : client_(client),
          callback_(client.callback_),
          connection_(std::move(connection)),
          listed_(std::move(listed)) {}

protected:
    void run() override {
        const bool attached = client_.attach(connection_.get());
        // Releases the waiting connect() before the callback starts, so connect() does not wait
        // for the exchange itself.
        listed_.set_value(attached);
        if (!attached)
            return;
        callback_(*connection_, connection_->userData());
        std::this_thread::sleep_for(lingerAfterCallback);
        // Off the list before the socket closes: a stopping client shuts down only what it
        // lists, so it never touches a descriptor number that is free for reuse.
        client_.detach(connection_.get());
        connection_->socket_.close();
    }

private:
    serv_client_tcp_c& client_;
    ConnectionCallback callback_;
    std::unique_ptr<out_connection_c> connection_;
    std::promise<bool> listed_;
};

serv_client_tcp_c::out_connection_c::out_connection_c(serv_client_tcp_c& owner, platform::Socket socket,
                                                      std::string peer, void* userData)
    : owner_(owner), socket_(std::move(socket)), peer_(std::move(peer)), userData_(userData) {
    buffer_.resize(initialBufferBytes);
    buffer_.resize(0);
}

// Appends at most the given number of bytes to the buffer. It grows the buffer first, receives
// into the new tail and trims the unused rest: with 100 bytes held and 500 received, the length
// goes to 2148 and back to 600. An error and an end of stream both count as 0 bytes and return
// false, leaving the earlier content in place.
bool serv_client_tcp_c::out_connection_c::receiveMore(size_t most) {
    const size_t had = buffer_.size();
    buffer_.resize(had + most);
    auto got = socket_.receive(buffer_.mutableView().subspan(had, most));
    const size_t count = got ? got.value() : 0;
    buffer_.resize(had + count);
    return count > 0;
}

// Drops anything still buffered, waits for the first data, then takes only what is ready at once.
// It returns true once something has arrived, even if the peer closes afterwards. Bytes beyond the
// limit are discarded.
bool serv_client_tcp_c::out_connection_c::readAvailable(Array<uint8_t>& into, size_t limit) {
    buffer_.resize(0);
    if (!receiveMore(receiveStep))
        return false;
    // A peer that keeps the data coming faster than we take it is cut off by the time limit's
    // shutdown, which ends this loop.
    while (socket_.poll(std::chrono::milliseconds(0)).readable && receiveMore(receiveStep)) {
    }
    into.append(buffer_.view().first(std::min(limit, buffer_.size())));
    buffer_.resize(0);
    return true;
}

// Reads one unit, whose length the splitter reports from the buffered bytes; 0, or a length beyond
// the buffer, means more data is needed. Bytes after the unit stay for the next call. With 300
// bytes buffered, a unit of 120 and a limit of 100, the caller gets 100, 20 are dropped and 180
// remain.
bool serv_client_tcp_c::out_connection_c::read(Array<uint8_t>& into, size_t limit, Splitter splitter) {
    for (;;) {
        const size_t unit = splitter(buffer_.view());
        if (unit > 0 && unit <= buffer_.size()) {
            into.append(buffer_.view().first(std::min(limit, unit)));
            // The remainder is copied to a separate array first because its source is a view into
            // buffer_ itself.
            Array<uint8_t> rest;
            rest.append(buffer_.view().subspan(unit));
            buffer_ = rest;
            return true;
        }
        if (!receiveMore(receiveStep))
            return false;
    }
}

bool serv_client_tcp_c::out_connection_c::write(std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        auto sent = socket_.send({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
        // A send may take only part of the bytes, hence the loop. Zero progress counts as failure,
        // otherwise the loop might never end.
        if (!sent || sent.value() == 0)
            return false;
        bytes = bytes.subspan(sent.value());
    }
    return true;
}

bool serv_client_tcp_c::out_connection_c::isClosed() const {
    {
        const std::shared_lock state(owner_.stateLock_);
        if (owner_.stopping_)
            return true;
    }
    // A zero timeout makes this a check of the present state, not a wait.
    return socket_.poll(std::chrono::milliseconds(0)).broken;
}

void serv_client_tcp_c::out_connection_c::close() {
    // Shuts the socket down without giving up its descriptor. This may come from another thread
    // while the connection's own thread is using the socket; that thread closes it later.
    socket_.shutdown();
}

serv_client_tcp_c::serv_client_tcp_c(ConnectionCallback callback, std::chrono::milliseconds limit)
    : callback_(callback), limit_(limit) {}

serv_client_tcp_c::~serv_client_tcp_c() {
    // By now a derived class's members are gone, so a class whose callback uses them must call
    // stop() in its own destructor. The second call then finds an empty list.
    stop();
}

bool serv_client_tcp_c::connect(std::string_view hostAndPort, void* userData) {
    {
        const std::shared_lock state(stateLock_);
        if (stopping_)
            return false;
    }
    // The system's socket layer needs no start-up call here.
    const size_t colon = hostAndPort.find(':');
    const std::string host(hostAndPort.substr(0, colon));
    uint16_t port = 0;
    if (colon != std::string_view::npos) {
        const std::string_view digits = hostAndPort.substr(colon + 1);
        // A value that does not fit 16 bits, such as 70000, or text without leading digits gives
        // port 0, as does a missing colon. Parsing stops at the first non-digit, so "80x" gives
        // 80.
        if (std::from_chars(digits.data(), digits.data() + digits.size(), port).ec != std::errc{})
            port = 0;
    }
    const auto address = addressOf(host);
    if (!address)
        return false;
    auto socket = platform::Socket::connectTcp(*address, port, limit_);
    if (!socket)
        return false;
    (void)socket.value().setIdleLimit(limit_);

    std::promise<bool> listed;
    std::future<bool> attached = listed.get_future();
    auto* thread =
        new ConnectionThread(*this,
                             std::unique_ptr<out_connection_c>(new out_connection_c(
                                 *this, std::move(socket.value()), platform::dottedQuad(*address), userData)),
                             std::move(listed));
    // Without a thread, run() never answers the promise, so this path must return before the
    // future is read.
    if (!thread->hasThread()) {
        thread->startDetached();  // deletes the object and the connection with it
        return false;
    }
    thread->startDetached();
    // True means the connection is listed and its callback will run, which callers may rely on
    // when they wait for the callback's result.
    return attached.get();
}

size_t serv_client_tcp_c::connectionCount() const {
    const std::shared_lock list(listLock_);
    return connections_.size();
}

bool serv_client_tcp_c::attach(out_connection_c* connection) {
    const std::unique_lock list(listLock_);
    {
        // Checked while listLock_ is held, which leaves no gap with stop(): either the connection
        // is listed before stop() walks the list, or stopping_ is already set and is seen here.
        const std::shared_lock state(stateLock_);
        if (stopping_)
            return false;
    }
    connections_.push(connection);
    return true;
}

void serv_client_tcp_c::detach(out_connection_c* connection) {
    const std::unique_lock list(listLock_);
    const auto listed = connections_.view();
    const auto found = std::find(listed.begin(), listed.end(), connection);
    if (found != listed.end())
        connections_.removeAt(static_cast<size_t>(found - listed.begin()));
}

// Must not be called from a connection's callback: that connection leaves the list only after its
// callback returns, so the wait would never end. stopping_ is not cleared again, so the client
// cannot connect afterwards.
void serv_client_tcp_c::stop() {
    {
        const std::unique_lock state(stateLock_);
        stopping_ = true;
    }
    {
        const std::unique_lock list(listLock_);
        // The list lock keeps each connection alive during the call, since its thread must take
        // the same lock in detach() before it can finish.
        for (out_connection_c* connection : connections_)
            connection->close();
    }
    // A connection leaves the list after its linger; a short sleep spares the processor meanwhile.
    while (connectionCount() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    connections_.clear();
}

}  // namespace servlib
