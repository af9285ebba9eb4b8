// The report HTTP client against real loopback servers: what goes on the wire, how much of an
// answer it keeps, and that no server can hold a request beyond its time limit.
#include "servlib/servClientHttp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/freePort.h"
#include "support/reportReceiver.h"
#include "support/scriptedServer.h"

namespace {

using namespace std::chrono_literals;
using servlib::servclient_http_c;
using testsupport::ReportReceiver;
using testsupport::ScriptedConnection;
using testsupport::ScriptedServer;

// Drives the report client against small loopback servers that record, withhold or flood, and
// checks the bytes sent, the part of the answer kept and the time taken. The first test composes
// requests without any connection; the others go through a real socket. Time limits are passed to
// the client's constructor, and the tests measure from outside that they hold. The last test goes
// one layer down and reads from a connection directly through a callback. The spans made here
// borrow their string, which must live until the request is over.
std::span<const uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The size is passed explicitly, so zero bytes in an answer do not cut the text short.
std::string textOf(const servlib::Array<uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

TEST(ReportRequest, ComposesOnlyTheHeadersItNeeds) {
    struct Case {
        const char* url;
        bool withBody;
        const char* expected;
    };
    // Ends with the blank line that closes the headers, so the body follows directly. It is added
    // only for cases with a body; the GET case has its own blank line in expected.
    const std::string typeLine =
        "Content-Type: multipart/form-data; boundary=----WebKitFormBoundaryG6aYynFUeZ5tfF7W\r\n\r\n";
    const Case cases[] = {
        {"http://reports.example:8080/sendCrash.php?l=&w=0", true,
         "POST /sendCrash.php?l=&w=0 HTTP/1.1\r\nHost: reports.example:8080\r\nContent-Length: 4\r\n"},
        // No port: 80, and the Host header says so.
        {"HTTP://reports.example/a", true,
         "POST /a HTTP/1.1\r\nHost: reports.example:80\r\nContent-Length: 4\r\n"},
        // No path: an empty request path.
        {"reports.example", true, "POST  HTTP/1.1\r\nHost: reports.example:80\r\nContent-Length: 4\r\n"},
        {"http://10.0.0.1:81/x?y=1", false, "GET /x?y=1 HTTP/1.1\r\nHost: 10.0.0.1:81\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const std::string body = "BODY";
        // Whether a body is present, not its length, chooses between POST and GET. "BODY" has 4
        // bytes, hence the Content-Length of 4 in the cases.
        const std::string request = servclient_http_c::composeRequest(
            servclient_http_c::splitUrl(c.url),
            c.withBody ? std::optional<std::span<const uint8_t>>(bytesOf(body)) : std::nullopt);
        EXPECT_EQ(request, c.withBody ? std::string(c.expected) + typeLine + body : std::string(c.expected));
    }
}

TEST(ReportRequest, SendsAMegabyteBodyWhole) {
    ReportReceiver receiver;
    std::string body(1'000'000, '\0');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i * 7 + i / 251);
    servlib::Array<uint8_t> answer;
    servclient_http_c client(10s);
    EXPECT_TRUE(client.request("http://" + receiver.address() + "/sendCrash.php", answer, bytesOf(body)));
    // Must hold before reports()[0] is read, as the list may still be empty until then.
    ASSERT_TRUE(receiver.waitForReports(1, 5s));
    EXPECT_EQ(receiver.reports()[0].body, body);
    // Not a form, so the receiver refused it; the client keeps the start of whatever came.
    EXPECT_EQ(textOf(answer).rfind("HTTP/1.1 400", 0), 0u) << textOf(answer);
}

TEST(ReportRequest, KeepsAtMostTheStartOfALongAnswer) {
    const std::string longAnswer =
        "HTTP/1.1 200 OK\r\nContent-Length: 9981\r\n\r\n" + std::string(10'000 - 40, 'a');
    ScriptedServer server([&](ScriptedConnection& connection, int) {
        if (!connection.readRequest().empty())
            (void)connection.send(longAnswer);
    });
    servlib::Array<uint8_t> answer;
    // The array arrives already filled, to show that the request replaces old content: leftover
    // bytes before or after the answer would break the prefix check below.
    answer.resize(1024);
    servclient_http_c client(10s);
    EXPECT_TRUE(client.request("http://" + server.address() + "/", answer));
    EXPECT_LE(answer.size(), servclient_http_c::answerBytes);
    EXPECT_EQ(longAnswer.rfind(textOf(answer), 0), 0u);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0], "GET / HTTP/1.1\r\nHost: " + server.address() + "\r\n\r\n");
}

TEST(ReportRequest, ServersThatFailOrStaySilentEndTheRequestWithinTheLimit) {
    // The client gets this as its whole limit. The check allows a second more for slow machines,
    // so each case must end within 1.4 seconds.
    constexpr auto limit = 400ms;
    struct Case {
        const char* name;
        ScriptedServer::Handler handler;
    };
    const Case cases[] = {
        {"accepts and never reads",
         [](ScriptedConnection& c, int) {
             c.waitForEnd();
         }},
        {"reads and never answers",
         [](ScriptedConnection& c, int) {
             (void)c.readRequest();
             c.waitForEnd();
         }},
        {"answers for ever",
         [](ScriptedConnection& c, int) {
             (void)c.readRequest();
             const std::string chunk(4096, 'z');
             // send fails once the client has gone, which ends the loop and lets the server stop.
             while (c.send(chunk)) {
             }
         }},
        {"closes at once",
         [](ScriptedConnection& c, int) {
             c.close();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.handler);
        // A large body, so that a server that never reads makes the send wait too.
        const std::string body(8 << 20, 'b');
        servlib::Array<uint8_t> answer;
        const auto start = std::chrono::steady_clock::now();
        {
            servclient_http_c client(limit);
            (void)client.request("http://" + server.address() + "/sendCrash.php", answer, bytesOf(body));
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, limit + 1s);
        EXPECT_LE(answer.size(), servclient_http_c::answerBytes);
    }
}

TEST(ReportRequest, NoServerFailsAtOnce) {
    servlib::Array<uint8_t> answer;
    servclient_http_c client(5s);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(
        client.request("http://127.0.0.1:" + std::to_string(testsupport::findFreeLoopbackPort()) + "/",
                       answer, bytesOf("x")));
    // Far below the 5 second limit: a refused connection has to be reported at once and not waited
    // out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(answer.size(), 0u);
    EXPECT_EQ(client.connectionCount(), 0u);
}

TEST(ReportConnection, ReadHandsOverOneUnitAndKeepsTheRest) {
    ScriptedServer server([](ScriptedConnection& c, int) {
        (void)c.send("first\nsecond\nthird");
        c.waitForEnd();
    });
    struct Reader {
        // A plain function, so the test's vector travels as the untyped pointer given to connect
        // and is cast back here.
        static void run(servlib::serv_client_tcp_c::out_connection_c& connection, void* lines) {
            // Returns the length of the first complete unit, newline included, or 0 while there is
            // none. For "first\nsecond\nthird" that is 6.
            const auto lineSplitter = [](std::span<const uint8_t> buffered) -> size_t {
                for (size_t i = 0; i < buffered.size(); ++i) {
                    if (buffered[i] == '\n')
                        return i + 1;
                }
                return 0;
            };
            auto& out = *static_cast<std::vector<std::string>*>(lines);
            // The first limit leaves room for the whole line; the second is shorter than
            // "second\n", so that read hands over 3 bytes.
            for (size_t limit : {64u, 3u}) {
                servlib::Array<uint8_t> unit;
                if (connection.read(unit, limit, lineSplitter))
                    out.push_back(textOf(unit));
            }
            // Closing brings connectionCount down to 0, which is what the test waits for.
            connection.close();
        }
    };
    // Declared outside the block so that it outlives the client, whose callback writes to it; it
    // is compared only after the client is gone.
    std::vector<std::string> lines;
    {
        servlib::serv_client_tcp_c client(&Reader::run, 5s);
        ASSERT_TRUE(client.connect(server.address(), &lines));
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (client.connectionCount() > 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
    }
    // The second line is cut to the limit; the unfinished third is never handed over.
    EXPECT_EQ(lines, (std::vector<std::string>{"first\n", "sec"}));
}

}  // namespace
