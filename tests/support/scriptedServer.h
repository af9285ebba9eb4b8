#pragma once
// A loopback TCP server whose answers a test writes byte by byte, for what a real HTTP server
// will not do: answers without a length, connections dropped halfway, odd header spellings,
// slow trickles. Every accepted connection runs the test's handler on its own thread; the
// server records each request head it read.
//
//   testsupport::ScriptedServer server([](testsupport::ScriptedConnection& c, int index) {
//       if (c.readRequest().empty()) return;
//       c.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi");
//   });

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testsupport {

class ScriptedServer;

class ScriptedConnection {
public:
    // Reads up to and including the blank line that ends a request head; empty when the client
    // closed or the server is stopping. The head is recorded in the server's request list.
    std::string readRequest();
    // Reads `count` bytes (a body after its head); fewer when the client closed first.
    std::string readExactly(std::size_t count);
    // Waits until the client closes or the server stops, reading and dropping what arrives.
    void waitForEnd();
    // Sends everything; false when the client has gone.
    bool send(std::string_view bytes);
    // Sends `bytes` in pieces of `pieceSize` with `gap` between them.
    bool sendSlowly(std::string_view bytes, std::chrono::milliseconds gap, std::size_t pieceSize = 1);
    // Ends the connection at once (the client sees the end of the stream).
    void close();

private:
    friend class ScriptedServer;
    ScriptedConnection(ScriptedServer& server, int fd) : server_(server), fd_(fd) {}

    ScriptedServer& server_;
    std::atomic<int> fd_;
};

class ScriptedServer {
public:
    // `handler` gets the connection and its number in accept order, from 0.
    using Handler = std::function<void(ScriptedConnection& connection, int index)>;

    explicit ScriptedServer(Handler handler);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    [[nodiscard]] bool listening() const { return listenFd_ >= 0; }
    [[nodiscard]] int port() const { return port_; }
    // "127.0.0.1:PORT" and the base address "127.0.0.1:PORT/".
    [[nodiscard]] std::string address() const;
    [[nodiscard]] std::string baseAddress() const { return address() + "/"; }

    [[nodiscard]] std::vector<std::string> requests() const;
    [[nodiscard]] int connectionCount() const { return connections_.load(); }

private:
    friend class ScriptedConnection;
    void acceptLoop();
    void record(std::string request);

    Handler handler_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex lock_;
    std::vector<std::string> requests_;
    std::vector<std::unique_ptr<ScriptedConnection>> open_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

}  // namespace testsupport
