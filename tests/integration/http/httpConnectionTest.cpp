// HttpConnection over real loopback sockets: nginx for the ordinary answers, the scripted server
// for what nginx will not send.

#include "http/httpconn.h"
#include "engine/launchArguments.h"
#include "support/freePort.h"
#include "support/logCapture.h"
#include "support/nginxServer.h"
#include "support/scriptedServer.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

namespace launcher {
namespace {

namespace fs = std::filesystem;
namespace pt = boost::posix_time;
using testsupport::NginxServer;
using testsupport::ScriptedConnection;
using testsupport::ScriptedServer;

// A linear congruential generator with a fixed start, so the same size gives the same bytes and a
// test can recompute them instead of keeping a copy. The top byte is taken because the low bits of
// such a generator repeat after short periods. The unsigned state wraps at 32 bits by design; the
// first byte is 211.
std::string patternBytes(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t state = 12345;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

// Creates the missing parent folders, which is how the fixture's folder and its "beta" subfolder
// come into being.
void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string text(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

class NginxHttpConnection : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("velmora-http-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        writeFile(folder_ / "small.txt", "hello");
        writeFile(folder_ / "empty.txt", "");
        writeFile(folder_ / "beta" / "ver.txt", "beta version");
        writeFile(folder_ / "large.bin", patternBytes(large));
        // The server starts after the files are written, so each of them is in place for the first
        // request.
        server_ = std::make_unique<NginxServer>(folder_);
        ASSERT_TRUE(server_->running()) << server_->errorLog();
    }
    void TearDown() override {
        server_.reset();
        fs::remove_all(folder_);
    }

    // The extra 3 bytes keep the size from being a multiple of any usual buffer size, so the last
    // read has to be a partial one.
    static constexpr std::size_t large = 24 * 1024 * 1024 + 3;
    fs::path folder_;
    std::unique_ptr<NginxServer> server_;
};

// For an ordinary answer the result is the length of the body, 5 for "hello". An empty file gives
// the same result as a missing one, so callers cannot tell the two apart.
TEST_F(NginxHttpConnection, MapsStatusesToResults) {
    struct Case {
        const char* resource;
        std::int32_t result;
    };
    const Case cases[] = {
        {"small.txt", 5},
        {"empty.txt", httpResult::absent},
        {"missing.txt", httpResult::absent},  // 404
        {"beta", httpResult::absent},         // 301 to "beta/", not followed
    };
    for (const Case& c : cases) {
        // A fresh connection each: the bodies of 404 and 301 stay unread on the socket.
        HttpConnection connection(server_->baseAddress());
        ASSERT_TRUE(connection.connected());
        EXPECT_EQ(connection.query(server_->baseAddress(), c.resource, "", false), c.result) << c.resource;
    }
}

TEST_F(NginxHttpConnection, BufferedQueryFillsTheBodyOrEmptiesItForAbsentResources) {
    testsupport::LogCapture log;
    HttpConnection connection(server_->baseAddress());
    // Starts with bytes in it, so the checks show that a query replaces the old content rather
    // than appending to it.
    std::vector<std::uint8_t> body = {1, 2, 3};
    ASSERT_TRUE(connection.query(server_->baseAddress(), "small.txt", body, true));
    EXPECT_EQ(text(body), "hello");

    // The first query asked for the connection to be closed, so the second resource gets an object
    // of its own.
    HttpConnection second(server_->baseAddress());
    // An absent resource counts as success with an empty body; false is left for answers that
    // could not be used.
    EXPECT_TRUE(second.query(server_->baseAddress(), "missing.txt", body, true));
    EXPECT_TRUE(body.empty());
    EXPECT_TRUE(log.contains("Resource wasn't find (404, 301, 302) or empty; q=missing.txt; url=" +
                             server_->baseAddress()));
}

TEST_F(NginxHttpConnection, KeepAliveReusesOneConnectionAndCloseForcesAFreshOne) {
    HttpConnection connection(server_->baseAddress());
    std::vector<std::uint8_t> body;
    // The buffered query reads each body to its end, which leaves the kept connection at the start
    // of the next answer.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(connection.query(server_->baseAddress(), "small.txt", body, false));
        EXPECT_EQ(text(body), "hello");
    }
    // "close" makes nginx end the connection; the next request notices and goes out again on a
    // fresh one.
    ASSERT_TRUE(connection.query(server_->baseAddress(), "small.txt", body, true));
    ASSERT_TRUE(connection.query(server_->baseAddress(), "beta/ver.txt", body, false));
    EXPECT_EQ(text(body), "beta version");

    const auto log = server_->waitForAccessLog(5);
    ASSERT_EQ(log.size(), 5u);
    // The two leading numbers are the connection's serial number and the request's number on that
    // connection. The digits after "?" are the time that the client appends to each resource.
    const std::regex line(R"((\d+) (\d+) 200 "GET /(small\.txt|beta/ver\.txt)\?\d+ HTTP/1\.1")");
    std::vector<std::pair<std::string, std::string>> seen;
    for (const std::string& entry : log) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(entry, match, line)) << entry;
        seen.emplace_back(match[1], match[2]);
    }
    // Three kept requests and the one with "close" share the first connection and are numbered 1
    // to 4. The fifth has another connection number and starts again at 1.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(seen[i].first, seen[0].first);
        EXPECT_EQ(seen[i].second, std::to_string(i + 1));
    }
    EXPECT_NE(seen[4].first, seen[0].first);
    EXPECT_EQ(seen[4].second, "1");
}

TEST_F(NginxHttpConnection, ReceivesALargeBodyWhole) {
    HttpConnection connection(server_->baseAddress());
    std::vector<std::uint8_t> body;
    ASSERT_TRUE(connection.query(server_->baseAddress(), "large.bin", body, false));
    ASSERT_EQ(body.size(), large);
    // Compared as a plain condition, because EXPECT_EQ would print both bodies of 24 MB if they
    // differed.
    EXPECT_TRUE(text(body) == patternBytes(large));
}

TEST_F(NginxHttpConnection, ReadsLastModifiedAndGets304ForAnUnchangedFile) {
    // 2021-03-04 05:06:07 UTC
    const timespec stamp[2] = {{1614834367, 0}, {1614834367, 0}};
    // Sets the access and modification times; nginx derives Last-Modified from the second one.
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder_ / "small.txt").c_str(), stamp, 0), 0);

    HttpConnection connection(server_->baseAddress());
    // Both dates are unset until an answer has supplied them.
    EXPECT_TRUE(connection.lastModified().is_not_a_date_time());
    EXPECT_TRUE(connection.serverDate().is_not_a_date_time());
    ASSERT_EQ(connection.query(server_->baseAddress(), "small.txt", "", false), 5);
    EXPECT_EQ(connection.lastModified(),
              pt::ptime(boost::gregorian::date(2021, 3, 4), pt::time_duration(5, 6, 7)));
    // The server's date is compared in UTC and may differ by up to a minute, so a slow run does
    // not fail.
    const pt::time_duration skew = connection.serverDate() - pt::second_clock::universal_time();
    EXPECT_LT(std::abs(skew.total_seconds()), 60);
    // The unbuffered query leaves the body on the socket. It must be read in full, here 5 bytes,
    // or the next query would take "hello" for the start of its answer.
    std::vector<std::uint8_t> body(5);
    ASSERT_TRUE(connection.receiveAll(body));

    // An answer with status 304 carries no body, so the connection can be used for the next query
    // straight away.
    EXPECT_EQ(connection.query(server_->baseAddress(), "small.txt",
                               "If-Modified-Since: Thu, 04 Mar 2021 05:06:07 GMT\r\n", false),
              httpResult::notModified);
    // An older date means the file changed since: the whole answer comes.
    EXPECT_EQ(connection.query(server_->baseAddress(), "small.txt",
                               "If-Modified-Since: Wed, 03 Mar 2021 05:06:07 GMT\r\n", false),
              5);
}

TEST_F(NginxHttpConnection, BaseAddressPathPrefixesTheResource) {
    // The path is part of the base address: host, port and "/beta/", to which the resource name is
    // appended.
    const std::string base = server_->address() + "/beta/";
    HttpConnection connection(base);
    std::vector<std::uint8_t> body;
    ASSERT_TRUE(connection.query(base, "ver.txt", body, false));
    EXPECT_EQ(text(body), "beta version");
}

TEST_F(NginxHttpConnection, ARequestTooLongForItsBufferIsNotSent) {
    testsupport::LogCapture log;
    HttpConnection connection(server_->baseAddress());
    // The name alone is 300 characters long, so with the request line and the headers around it
    // the limit is certainly passed.
    const std::string resource(300, 'a');
    EXPECT_EQ(connection.query(server_->baseAddress(), resource, "", false), httpResult::failed);
    EXPECT_TRUE(log.contains("Request longer than 300 bytes"));
    // Nothing went out, so the connection still serves.
    std::vector<std::uint8_t> body;
    ASSERT_TRUE(connection.query(server_->baseAddress(), "small.txt", body, false));
    const auto access = server_->waitForAccessLog(1);
    // The single entry belongs to the short request, which proves that no part of the long one
    // reached the server.
    ASSERT_EQ(access.size(), 1u);
    EXPECT_NE(access[0].find("small.txt"), std::string::npos);
}

// ---- the scripted server ----

// The request head every test expects: path, "?" and the current seconds, the bare host.
void expectRequest(const std::string& request, const std::string& path, const std::string& host,
                   const std::string& extraHeaders = "", const std::string& connection = "keep-alive") {
    // Path and host are inserted as regular expressions, so callers must escape their dots. The
    // match covers the whole request: an additional header or another order of headers fails it.
    const std::regex shape("GET " + path + R"(\?(-?\d+) HTTP/1\.1\r\nHost: )" + host + "\r\n" + extraHeaders +
                           "Connection: " + connection + "\r\n\r\n");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(request, match, shape)) << request;
    const long long sent = std::stoll(match[1]);
    // The client sends the seconds as a signed 32-bit number, so the clock is narrowed the same
    // way. From 2038 on the value is negative, which is why the pattern allows a minus sign.
    const auto now = static_cast<std::int32_t>(static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count()));
    // Allows for the time between the sending of the request and this check.
    EXPECT_LE(std::llabs(now - sent), 5);
}

TEST(ScriptedHttpConnection, SendsExactlyTheRequestLineHostAndConnection) {
    ScriptedServer server([](ScriptedConnection& c, int) {
        // Answers until the client closes, so both queries can use one connection. The zero length
        // leaves nothing unread between them.
        while (!c.readRequest().empty()) {
            c.send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        }
    });
    const std::string base = server.address() + "/beta/";
    HttpConnection connection(base);
    EXPECT_EQ(connection.port(), server.port());
    EXPECT_EQ(connection.host(), "127.0.0.1");
    EXPECT_EQ(connection.query(base, "1.0.2", "", false), httpResult::absent);
    EXPECT_EQ(connection.query(base, "x.md5", "If-Modified-Since: Thu, 04 Mar 2021 05:06:07 GMT\r\n", true),
              httpResult::absent);
    const auto requests = server.requests();
    // Stops here if a request is missing, since the lines below index both.
    ASSERT_EQ(requests.size(), 2u);
    expectRequest(requests[0], "/beta/1\\.0\\.2", "127\\.0\\.0\\.1");
    expectRequest(requests[1], "/beta/x\\.md5", "127\\.0\\.0\\.1",
                  "If-Modified-Since: Thu, 04 Mar 2021 05:06:07 GMT\r\n", "close");
    EXPECT_EQ(server.connectionCount(), 1);
}

TEST(ScriptedHttpConnection, HeaderNamesAndValuesAreMatchedWithoutCase) {
    // The variants cover the case of the name and zero, one or two spaces after the colon.
    const std::string lines[] = {
        "Content-Length: 3",
        "CONTENT-LENGTH: 3",
        "content-length:3",
        "Content-length:  3",
    };
    for (const std::string& line : lines) {
        // The handler refers to the loop's line, which stays valid because the server is created
        // and destroyed within the same pass.
        ScriptedServer server([&line](ScriptedConnection& c, int) {
            if (!c.readRequest().empty()) {
                c.send("HTTP/1.1 200 OK\r\n" + line +
                       "\r\nLAST-MODIFIED:Thu, 04 MAR 2021 05:06:07 GMT\r\nDate:  Fri, 05 Mar 2021 01:02:03 "
                       "GMT\r\n\r\nabc");
            }
        });
        HttpConnection connection(server.baseAddress());
        std::vector<std::uint8_t> body;
        ASSERT_TRUE(connection.query(server.baseAddress(), "f", body, false)) << line;
        EXPECT_EQ(text(body), "abc") << line;
        EXPECT_EQ(connection.lastModified(),
                  pt::ptime(boost::gregorian::date(2021, 3, 4), pt::time_duration(5, 6, 7)));
        // Two spaces leave one before the date, which the date reader accepts.
        EXPECT_EQ(connection.serverDate(),
                  pt::ptime(boost::gregorian::date(2021, 3, 5), pt::time_duration(1, 2, 3)));
    }
}

// The handler serves one request per connection. The client treats a 200 without a length as a
// failure, asks once more on a second connection and then gives up, hence two requests and two
// connections.
TEST(ScriptedHttpConnection, AnswerWithoutLengthFailsAfterOneRetry) {
    testsupport::LogCapture log;
    ScriptedServer server([](ScriptedConnection& c, int) {
        if (!c.readRequest().empty()) {
            c.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nsome body without a length");
        }
    });
    HttpConnection connection(server.baseAddress());
    std::vector<std::uint8_t> body;
    EXPECT_FALSE(connection.query(server.baseAddress(), "f", body, false));
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.connectionCount(), 2);
    EXPECT_TRUE(log.contains("send failed! query: f; url:" + server.baseAddress()));
    EXPECT_TRUE(log.contains("Server error !(206, 200); q=f; url=" + server.baseAddress()));
    // The object is spent: a later query fails at once without reaching the server.
    EXPECT_FALSE(connection.connected());
    // The connection count checked next is still 2, so this query did not try to connect again.
    EXPECT_EQ(connection.query(server.baseAddress(), "f", "", false), httpResult::failed);
    EXPECT_EQ(server.connectionCount(), 2);
}

TEST(ScriptedHttpConnection, AnUnexpectedStatusIsAskedForAgainOnAFreshConnection) {
    ScriptedServer server([](ScriptedConnection& c, int index) {
        if (c.readRequest().empty()) {
            return;
        }
        // The index counts connections from 0: the first one gets the error, a later one the
        // content.
        if (index == 0) {
            c.send("HTTP/1.1 503 Busy\r\nContent-Length: 0\r\n\r\n");
            // Keeps the first connection open from the server's side, so the second connection is
            // the client's own decision and not the result of a closed socket.
            c.readRequest();  // the client gives this connection up
        } else {
            c.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        }
    });
    HttpConnection connection(server.baseAddress());
    std::vector<std::uint8_t> body;
    ASSERT_TRUE(connection.query(server.baseAddress(), "again", body, false));
    EXPECT_EQ(text(body), "ok");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Only the parts before "?" are compared, because the appended seconds may change between the
    // two attempts.
    EXPECT_EQ(requests[0].substr(0, requests[0].find('?')), requests[1].substr(0, requests[1].find('?')));
    EXPECT_EQ(server.connectionCount(), 2);
}

TEST(ScriptedHttpConnection, RetriesWhenTheKeptConnectionWasClosedByTheServer) {
    ScriptedServer server([](ScriptedConnection& c, int) {
        if (!c.readRequest().empty()) {
            c.send("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx");
        }
        // and the connection ends, although the client asked to keep it
    });
    HttpConnection connection(server.baseAddress());
    std::vector<std::uint8_t> body;
    ASSERT_TRUE(connection.query(server.baseAddress(), "a", body, false));
    // Gives the server's close time to arrive, so the second query starts on a connection that has
    // already ended.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(connection.query(server.baseAddress(), "b", body, false));
    EXPECT_EQ(text(body), "x");
    // The first connection served "a"; the query for "b" was carried by a second one without the
    // caller noticing.
    EXPECT_EQ(server.connectionCount(), 2);
}

TEST(ScriptedHttpConnection, ConnectionDroppedAfterTheHeadOrInsideTheBodyFails) {
    struct Case {
        const char* name;
        std::string answer;
        // The number of bytes that the caller finds in the body after the failure: what arrived,
        // not what was announced.
        std::size_t bodyKept;
    };
    const Case cases[] = {
        {"after head", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", 0},
        {"inside body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(40, 'b'), 40},
        // A length that no download needs; memory follows the bytes that really arrive.
        {"huge length", "HTTP/1.1 200 OK\r\nContent-Length: 2147483647\r\n\r\n" + std::string(10, 'b'), 10},
    };
    for (const Case& c : cases) {
        ScriptedServer server([&c](ScriptedConnection& connection, int) {
            if (!connection.readRequest().empty()) {
                connection.send(c.answer);
            }
        });
        HttpConnection connection(server.baseAddress());
        std::vector<std::uint8_t> body;
        EXPECT_FALSE(connection.query(server.baseAddress(), "f", body, false)) << c.name;
        // With 40 of 100 bytes received the body holds 40, so a caller must go by the return value
        // and not by the body being non-empty.
        EXPECT_EQ(body.size(), c.bodyKept) << c.name;
        EXPECT_EQ(server.requests().size(), 1u) << c.name;  // the head was fine: no second request
    }
}

TEST(ScriptedHttpConnection, RedirectIsAbsentAndNotFollowed) {
    ScriptedServer server([](ScriptedConnection& c, int) {
        if (!c.readRequest().empty()) {
            c.send("HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n");
        }
    });
    HttpConnection connection(server.baseAddress());
    // The old byte has to disappear: a redirect leaves the body empty, as a missing resource does.
    std::vector<std::uint8_t> body = {7};
    EXPECT_TRUE(connection.query(server.baseAddress(), "f", body, false));
    EXPECT_TRUE(body.empty());
    // A single request shows that the address in the Location header was not asked for.
    EXPECT_EQ(server.requests().size(), 1u);
}

// Unlike 404 or a redirect, which succeed with an empty body, 304 makes the buffered query return
// false: there is no content to hand over, yet the resource exists.
TEST(ScriptedHttpConnection, NotModifiedFailsTheBufferedQuery) {
    testsupport::LogCapture log;
    ScriptedServer server([](ScriptedConnection& c, int) {
        if (!c.readRequest().empty()) {
            c.send("HTTP/1.1 304 Not Modified\r\n\r\n");
        }
    });
    HttpConnection connection(server.baseAddress());
    std::vector<std::uint8_t> body;
    EXPECT_FALSE(connection.query(server.baseAddress(), "banner.png", body, false));
    EXPECT_TRUE(
        log.contains("Http resource wasn't modified (304); q=banner.png; url=" + server.baseAddress()));
}

TEST(ScriptedHttpConnection, SlowTrickleArrivesWhole) {
    const std::string content(300, 'q');
    ScriptedServer server([&content](ScriptedConnection& c, int) {
        if (!c.readRequest().empty()) {
            c.sendSlowly("HTTP/1.1 200 OK\r\nContent-Length: 300\r\n\r\n", std::chrono::milliseconds(3));
            // At 7 bytes a piece the 300 bytes need 43 pieces; with 20 ms between them that is
            // about 0.86 s, well over the limit set below.
            c.sendSlowly(content, std::chrono::milliseconds(20), 7);
        }
    });
    HttpConnection connection(server.baseAddress());
    // Each gap is far shorter than the limit, the whole transfer (about a second) longer: the
    // limit is on silence, not on the transfer.
    connection.setIdleTimeout(std::chrono::milliseconds(300));
    std::vector<std::uint8_t> body;
    ASSERT_TRUE(connection.query(server.baseAddress(), "f", body, false));
    EXPECT_EQ(text(body), content);
}

TEST(ScriptedHttpConnection, AServerThatStopsSendingFailsAfterTheIdleTime) {
    ScriptedServer server([](ScriptedConnection& c, int) {
        if (!c.readRequest().empty()) {
            // The answer breaks off inside a header name, so the client is still waiting for the
            // end of the head when the idle time runs out.
            c.send("HTTP/1.1 200 OK\r\nContent-Le");
            c.readRequest();  // silent until the client gives up
        }
    });
    HttpConnection connection(server.baseAddress());
    connection.setIdleTimeout(std::chrono::milliseconds(200));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(connection.query(server.baseAddress(), "f", "", false), httpResult::failed);
    // Two attempts of 200 ms each should take about 0.4 s; the wide bound proves that the short
    // limit is used and still passes on a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // A head that never completes is asked for a second time, whereas a body that breaks off is
    // not.
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST(ScriptedHttpConnection, ProxyTakesTheConnectionWhileTheRequestNamesTheServer) {
    ScriptedServer proxy([](ScriptedConnection& c, int) {
        if (!c.readRequest().empty()) {
            c.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        }
    });
    LaunchArguments arguments;
    // Another argument stands before "/proxy", so the option is found by its name and not by its
    // position.
    arguments.parse("roreravuru.exe /LOG /proxy " + proxy.address());
    ASSERT_EQ(proxyArgument(arguments), proxy.address());

    // The server's name is never looked up: only the proxy is connected to.
    const std::string base = "updates.velmora.invalid:8080/beta/";
    // The ".invalid" domain is reserved and does not resolve, so the query can succeed only by way
    // of the proxy. Host and port still report the server named in the base address.
    HttpConnection connection(base, proxyArgument(arguments));
    EXPECT_EQ(connection.host(), "updates.velmora.invalid");
    EXPECT_EQ(connection.port(), 8080);
    std::vector<std::uint8_t> body;
    ASSERT_TRUE(connection.query(base, "latest.version", body, false));
    EXPECT_EQ(text(body), "ok");
    const auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The request line keeps the plain path and the Host header the server's name without its
    // port, just as without a proxy.
    expectRequest(requests[0], "/beta/latest\\.version", "updates\\.velmora\\.invalid");
}

TEST(ScriptedHttpConnection, ProxyArgumentNeedsAFollowingArgument) {
    LaunchArguments arguments;
    // With nothing after the option the result is empty, which is also what a command line without
    // a proxy gives.
    arguments.parse("roreravuru.exe /proxy");
    EXPECT_EQ(proxyArgument(arguments), "");
    // An address does follow here, but the option is in capitals: its name is matched with regard
    // to case.
    arguments.parse("roreravuru.exe /PROXY 1.2.3.4:5");
    EXPECT_EQ(proxyArgument(arguments), "");
}

TEST(ScriptedHttpConnection, ControlCharactersInTheResourceAreRefused) {
    ScriptedServer server([](ScriptedConnection& c, int) {
        while (!c.readRequest().empty()) {
            c.send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        }
    });
    HttpConnection connection(server.baseAddress());
    // Each resource would break the request line: a line end would start a new header, a space
    // would end the path early, and a zero byte could cut the text short. The explicit length 3
    // keeps that zero in the string; without it the name would be just "a".
    for (const std::string& resource :
         std::vector<std::string>{"a\r\nX-Injected: 1", "a b", std::string("a\0b", 3)}) {
        EXPECT_EQ(connection.query(server.baseAddress(), resource, "", false), httpResult::failed);
    }
    // The refusal comes before anything is sent, so the connection is still open and usable.
    EXPECT_TRUE(connection.connected());
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpConnectionTarget, RefusedConnectionLeavesTheObjectUnconnected) {
    // Nothing listens on a port just found to be free, so the connection is refused at once and no
    // timeout has to pass.
    const int port = testsupport::findFreeLoopbackPort();
    const std::string base = "127.0.0.1:" + std::to_string(port) + "/";
    HttpConnection connection(base);
    EXPECT_FALSE(connection.connected());
    EXPECT_EQ(connection.query(base, "f", "", false), httpResult::failed);
    std::vector<std::uint8_t> body;
    EXPECT_FALSE(connection.query(base, "f", body, false));
    std::uint8_t byte = 0;
    // One byte is asked for, because a request for none could succeed without a connection.
    EXPECT_FALSE(connection.receiveAll(std::span<std::uint8_t>(&byte, 1)));
}

TEST(HttpConnectionTarget, NumericNamesConvertWithoutLookup) {
    testsupport::LogCapture log;
    EXPECT_EQ(getaddrbyname("127.0.0.1"), htonl(0x7F000001));
    EXPECT_EQ(getaddrbyname("10.1.2.3"), htonl(0x0A010203));
    // Must stay before the query for "localhost", which does write this log line.
    EXPECT_FALSE(log.contains("gethostbyname"));
    EXPECT_EQ(getaddrbyname("localhost"), htonl(0x7F000001));
    EXPECT_TRUE(log.contains("gethostbyname(localhost)... "));
    // A name that cannot be resolved gives a special value instead of an address, so callers have
    // to compare with it.
    EXPECT_EQ(getaddrbyname("no-such-host.invalid"), noAddress);
}

}  // namespace
}  // namespace launcher
