// HttpSyncRequest against nginx and the scripted server: plain addresses, statuses, redirects,
// refused connections and many requests on many threads.

#include "http/httpcurl.h"
#include "support/freePort.h"
#include "support/logCapture.h"
#include "support/nginxServer.h"
#include "support/scriptedServer.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using http::HttpSyncRequest;
using testsupport::ScriptedConnection;
using testsupport::ScriptedServer;

// Checks HttpSyncRequest from both ends: against a real nginx serving one small file, and against
// scripted handlers that answer raw HTTP text. The fixture builds a folder, puts the file in it
// and starts the server on that folder. The tests then compare three separate results, send()'s
// return value, the status written through the pointer, and the stored body. The folder name
// depends only on the process id, so tests in one process share it and teardown has to remove it.
class SyncRequestNginx : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("velmora-curl-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        std::ofstream(folder_ / "roreravuru.exe.md5") << "0123456789abcdef0123456789ABCDEF@";
        server_ = std::make_unique<testsupport::NginxServer>(folder_);
        // A fatal failure here makes gtest skip the test body, while TearDown still runs.
        ASSERT_TRUE(server_->running()) << server_->errorLog();
    }
    void TearDown() override {
        // The server goes first because it was started on the folder deleted next.
        server_.reset();
        fs::remove_all(folder_);
    }
    fs::path folder_;
    std::unique_ptr<testsupport::NginxServer> server_;
};

TEST_F(SyncRequestNginx, AnAddressWithoutSchemeIsPlainHttp) {
    HttpSyncRequest request;
    // No HTTP status is -5, so reading 200 later proves that send() wrote it.
    long code = -5;
    ASSERT_EQ(request.send(server_->baseAddress() + "roreravuru.exe.md5", &code), 0);
    EXPECT_EQ(code, 200);
    EXPECT_EQ(request.body(), "0123456789abcdef0123456789ABCDEF@");
    EXPECT_NE(request.headers().find("HTTP/1.1 200 OK"), std::string::npos);
}

TEST_F(SyncRequestNginx, EveryHttpStatusIsASuccessfulTransfer) {
    HttpSyncRequest request;
    long code = 0;
    // Zero means the exchange completed; the 404 arrives only through the status pointer.
    ASSERT_EQ(request.send(server_->baseAddress() + "missing.md5", &code), 0);
    EXPECT_EQ(code, 404);
    EXPECT_NE(request.body().find("404"), std::string::npos);
    // The body is replaced, not appended to, by the next request on the same object.
    ASSERT_EQ(request.send(server_->baseAddress() + "roreravuru.exe.md5"), 0);
    EXPECT_EQ(request.body(), "0123456789abcdef0123456789ABCDEF@");
}

TEST(SyncRequest, FollowsRedirectsToTheFinalBody) {
    ScriptedServer server([](ScriptedConnection& c, int) {
        // Both requests may come over one kept-open connection, so the handler answers until
        // readRequest() returns empty.
        for (std::string request = c.readRequest(); !request.empty(); request = c.readRequest()) {
            // The space after the path makes this match exactly /first, so /final falls to the
            // other branch.
            if (request.rfind("GET /first ", 0) == 0) {
                c.send("HTTP/1.1 302 Found\r\nLocation: /final\r\nContent-Length: 0\r\n\r\n");
            } else {
                c.send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone");
            }
        }
    });
    HttpSyncRequest request;
    long code = 0;
    ASSERT_EQ(request.send(server.address() + "/first", &code), 0);
    EXPECT_EQ(code, 200);
    EXPECT_EQ(request.body(), "done");
    // One request drew the 302 and one fetched /final.
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST(SyncRequest, RefusedConnectionReturnsCurlsCodeAndLeavesTheStatusAlone) {
    testsupport::LogCapture log;
    const std::string url = "127.0.0.1:" + std::to_string(testsupport::findFreeLoopbackPort()) + "/x.md5";
    HttpSyncRequest request;
    long code = -5;
    EXPECT_EQ(request.send(url, &code), CURLE_COULDNT_CONNECT);
    // No response arrived, so the caller's value must survive.
    EXPECT_EQ(code, -5);
    EXPECT_TRUE(request.body().empty());
    EXPECT_TRUE(log.contains("RetCode 7 for: '" + url + "'"));
}

TEST(SyncRequest, ManyThreadsCreateAndReleaseRequestsAtOnce) {
    ScriptedServer server([](ScriptedConnection& c, int) {
        while (!c.readRequest().empty()) {
            c.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        }
    });
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        // The threads use server and good by reference, so they must be joined before either goes
        // out of scope.
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                // A fresh object per pass makes construction and destruction overlap across
                // threads, not just transfers.
                HttpSyncRequest request;
                if (request.send(server.address() + "/f") == 0 && request.body() == "ok") {
                    ++good;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // 6 threads times 5 requests; one failed transfer or wrong body lowers the count.
    EXPECT_EQ(good.load(), 30);
}

}  // namespace
