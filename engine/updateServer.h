#pragma once
// The update server as every request reaches it: a base address and the proxy of "/proxy".

#include <string>

namespace launcher {

struct UpdateServer {
    // "host[:port]/path/", no scheme, ending in '/'.
    std::string baseAddress;
    // "host:port", or empty for none; it redirects only `HttpConnection`.
    std::string proxy;
};

}  // namespace launcher
