#pragma once
// TCP connections of the support library, each served by a thread of its own that runs the
// client's connection callback and then ends the connection. Every wait on the network has a
// time limit (the connect, and each send or receive while the peer stays silent), so a server
// that accepts and then says nothing cannot hold a connection's thread for ever.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>

#include "platform/socket.h"
#include "servlib/array.h"
#include "servlib/servClient.h"

namespace servlib {

class serv_client_tcp_c : public serv_client_c {
public:
    class out_connection_c;
    // Runs on the connection's own thread, with the user data given to connect.
    using ConnectionCallback = void (*)(out_connection_c& connection, void* userData);
    // How many of the buffered bytes form one complete unit; 0 while there is none yet.
    using Splitter = size_t (*)(std::span<const uint8_t> buffered);

    // One TCP connection to the server.
    class out_connection_c {
    public:
        out_connection_c(const out_connection_c&) = delete;
        out_connection_c& operator=(const out_connection_c&) = delete;
        virtual ~out_connection_c() = default;

        // Receives until the splitter finds a complete unit, appends at most `limit` bytes of it
        // to `into` and keeps what follows it buffered. False when the connection ends first.
        virtual bool read(Array<uint8_t>& into, size_t limit, Splitter splitter);
        // Sends every byte; stops with false at the first failure.
        virtual bool write(std::span<const uint8_t> bytes);
        // The client is stopping, or the connection failed or was shut down.
        [[nodiscard]] virtual bool isClosed() const;
        // Ends both directions at once; the connection's thread releases the socket.
        virtual void close();

        // Waits for the first bytes, then takes whatever else has already arrived, and appends
        // at most `limit` bytes of it to `into`. False when nothing came.
        bool readAvailable(Array<uint8_t>& into, size_t limit);

        [[nodiscard]] const std::string& peerAddress() const { return peer_; }
        [[nodiscard]] void* userData() const { return userData_; }

    private:
        friend class serv_client_tcp_c;
        out_connection_c(serv_client_tcp_c& owner, platform::Socket socket, std::string peer, void* userData);
        // One receive into the buffer; false at the end of the stream or on a failure.
        bool receiveMore(size_t most);

        serv_client_tcp_c& owner_;
        platform::Socket socket_;
        std::string peer_;  // dotted IPv4
        void* userData_;
        Array<uint8_t> buffer_;
    };

    // `limit` bounds the connect and every wait for the peer.
    serv_client_tcp_c(ConnectionCallback callback, std::chrono::milliseconds limit);
    ~serv_client_tcp_c() override;

    // "host:port" (port 0 when it does not parse), the host as a dotted quad or a name looked up
    // for its first IPv4 address. True once the connection exists and its thread runs.
    [[nodiscard]] bool connect(std::string_view hostAndPort, void* userData) override;

    [[nodiscard]] size_t connectionCount() const;

protected:
    // Marks the client stopping, shuts every listed connection down and waits until their
    // threads have left the list. A subclass calls it first in its destructor, while the state
    // its callback uses is still there.
    void stop();

private:
    class ConnectionThread;
    bool attach(out_connection_c* connection);
    void detach(out_connection_c* connection);

    ConnectionCallback callback_;
    std::chrono::milliseconds limit_;

    // The live connections.
    mutable std::shared_mutex listLock_;
    Array<out_connection_c*> connections_;
    // The client's own state.
    mutable std::shared_mutex stateLock_;
    bool stopping_ = false;
};

}  // namespace servlib
