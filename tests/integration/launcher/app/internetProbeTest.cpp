// The internet probe pointed at local servers: any answer but a failure counts.

#include "launcher/app/internetProbe.h"
#include "support/freePort.h"
#include "support/scriptedServer.h"

#include <gtest/gtest.h>

namespace launcher {
namespace {

using testsupport::ScriptedConnection;
using testsupport::ScriptedServer;

// Points internetAvailable at a scripted local server and shows that a 200 and a redirect both
// count as connected, while a port without a listener does not.
TEST(InternetProbe, ARootPageOrARedirectMeansConnected) {
    for (const std::string& answer :
         {std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi"),
          std::string("HTTP/1.1 301 Moved Permanently\r\nLocation: https://x/\r\n\r\n")}) {
        ScriptedServer server([&answer](ScriptedConnection& c, int) {
            if (!c.readRequest().empty()) {
                c.send(answer);
            }
        });
        EXPECT_TRUE(internetAvailable(server.address())) << answer;
        // Exactly one request may reach the server, and the next line indexes it, so a wrong count
        // has to end the test here.
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].rfind("GET /?", 0), 0u);
    }
}

TEST(InternetProbe, NoServerMeansNoInternet) {
    // Nothing listens on a port just found free, so connecting fails.
    EXPECT_FALSE(internetAvailable("127.0.0.1:" + std::to_string(testsupport::findFreeLoopbackPort())));
}

}  // namespace
}  // namespace launcher
