#pragma once
// The support library's abstract client: something that opens connections to a server. What
// happens on a connection is the business of the classes built on it.
#include <string_view>

namespace servlib {

class serv_client_c {
public:
    serv_client_c() = default;
    serv_client_c(const serv_client_c&) = delete;
    serv_client_c& operator=(const serv_client_c&) = delete;
    virtual ~serv_client_c() = default;

    // Opens a connection to "host:port"; `userData` travels with it to whoever serves it.
    [[nodiscard]] virtual bool connect(std::string_view hostAndPort, void* userData) = 0;
};

}  // namespace servlib
