// Splitting a base address into host, port and path.

#include "http/httpconn.h"

#include <gtest/gtest.h>

namespace launcher {
namespace {

struct AddressCase {
    std::string address;
    std::string host;
    int port;
    std::string path;
};

TEST(ParseBaseAddress, SplitsHostPortAndPath) {
    const AddressCase cases[] = {
        {"updates.example.com", "updates.example.com", 80, "/"},
        {"updates.example.com/", "updates.example.com", 80, "/"},
        {"updates.example.com:8080/beta/", "updates.example.com", 8080, "/beta/"},
        {"updates.example.com:8080", "updates.example.com", 8080, "/"},
        {"127.0.0.1/a/b", "127.0.0.1", 80, "/a/b/"},
        {"host: \t81/", "host", 81, "/"},  // blanks before the number are skipped
        {"host:+82/", "host", 82, "/"},
        {"host:83abc/", "host", 83, "/"},  // digits up to the first non-digit
        // A colon inside the path does not name a port.
        {"host/a:b/", "host", 80, "/a:b/"},
        // No usable port: no connection will be made.
        {"host:/", "host", 0, "/"},
        {"host:-1/", "host", 0, "/"},
        {"host:70000/", "host", 0, "/"},
        {"host:99999999999999999999/", "host", 0, "/"},
        {"", "", 80, "/"},
    };
    for (const AddressCase& c : cases) {
        const BaseAddress parsed = parseBaseAddress(c.address);
        EXPECT_EQ(parsed.host, c.host) << c.address;
        EXPECT_EQ(parsed.port, c.port) << c.address;
        EXPECT_EQ(parsed.path, c.path) << c.address;
    }
}

}  // namespace
}  // namespace launcher
