// Socket over loopback: every wait for the peer ends at its limit, and what a peer does (send,
// stay silent, leave, refuse) reaches the caller as a count or an error number.
#include "platform/socket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::Socket;

const platform::Ipv4Address loopback = htonl(INADDR_LOOPBACK);

// A listening socket that never accepts; its port, or 0.
struct Listener {
    explicit Listener(int backlog) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = loopback;
        socklen_t size = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(fd, backlog) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd); }
    int accept() const { return ::accept(fd, nullptr, nullptr); }

    int fd = -1;
    std::uint16_t port = 0;
};

TEST(Socket, ConnectIsRefusedOrGivenUpAtItsLimit) {
    std::uint16_t closedPort = 0;
    {
        const Listener gone(1);
        closedPort = gone.port;
    }
    auto refused = Socket::connectTcp(loopback, closedPort, 1s);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), ECONNREFUSED);

    // A full accept queue drops further handshakes, as an address that swallows them does.
    const Listener full(0);
    ASSERT_NE(full.port, 0);
    std::vector<Socket> queued;
    bool timedOut = false;
    for (int i = 0; i < 8 && !timedOut; ++i) {
        const auto start = std::chrono::steady_clock::now();
        auto socket = Socket::connectTcp(loopback, full.port, 300ms);
        if (socket) {
            queued.push_back(std::move(*socket));
            continue;
        }
        EXPECT_EQ(socket.error(), ETIMEDOUT);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
        timedOut = true;
    }
    EXPECT_TRUE(timedOut);
}

TEST(Socket, ReceiveAndSendReportWhatThePeerDoes) {
    const Listener listener(4);
    ASSERT_NE(listener.port, 0);
    auto connected = Socket::connectTcp(loopback, listener.port, 1s);
    ASSERT_TRUE(connected);
    Socket socket = std::move(*connected);
    const int peer = listener.accept();
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(socket.setIdleLimit(200ms));

    std::uint8_t buffer[16] = {};
    ASSERT_EQ(::write(peer, "abc", 3), 3);
    auto got = socket.receive(buffer);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 3u);

    // Silence: the receive ends at the idle limit.
    const auto start = std::chrono::steady_clock::now();
    got = socket.receive(buffer);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), ETIMEDOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);

    auto sent = socket.send(std::string_view("hello"));
    ASSERT_TRUE(sent);
    EXPECT_EQ(*sent, 5u);
    char arrived[5] = {};
    ASSERT_EQ(::read(peer, arrived, sizeof arrived), 5);  // unread bytes would make the close a reset

    // The peer leaves: the end of the stream, then a send that fails instead of raising SIGPIPE.
    ::close(peer);
    got = socket.receive(buffer);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 0u);
    bool sendFailed = false;
    for (int i = 0; i < 20 && !sendFailed; ++i)
        sendFailed = !socket.send(std::string_view("more"));
    EXPECT_TRUE(sendFailed);

    socket.close();
    EXPECT_FALSE(socket.valid());
    EXPECT_EQ(socket.receive(buffer).error(), EBADF);
}

TEST(Socket, AddressesConvertAndResolve) {
    EXPECT_EQ(platform::parseDottedQuad("10.1.2.3"), htonl(0x0A010203));
    EXPECT_FALSE(platform::parseDottedQuad("localhost"));
    EXPECT_EQ(platform::lookUpIpv4("localhost"), loopback);
    EXPECT_FALSE(platform::lookUpIpv4("no-such-host.invalid"));
    EXPECT_EQ(platform::dottedQuad(htonl(0xC0A80001)), "192.168.0.1");
}

}  // namespace
