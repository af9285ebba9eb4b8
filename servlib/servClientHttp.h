#pragma once
// A one-request-at-a-time HTTP/1.1 client on the library's TCP connections: it composes a GET,
// or a POST of a multipart form body, sends it and keeps only the start of the answer. It sends
// no header beyond Host, Content-Length and Content-Type.
//
// The whole request is bounded by a time limit: the connect, each wait for the peer and the
// caller's wait for the exchange. When the limit passes the connection is shut down, so a server
// that never answers (or answers for ever) cannot hold the caller, and with it the launcher's
// exit, beyond it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kernel/criticalSection.h"
#include "servlib/servClientTcp.h"

namespace servlib {

class servclient_http_c : public serv_client_tcp_c {
public:
    static constexpr std::string_view multipartBoundary = "----WebKitFormBoundaryG6aYynFUeZ5tfF7W";
    // The most of an answer that is kept.
    static constexpr size_t answerBytes = 2048;
    static constexpr std::chrono::milliseconds defaultLimit{30'000};

    explicit servclient_http_c(std::chrono::milliseconds limit = defaultLimit);
    ~servclient_http_c() override;

    // Sends one request to `url` ("[http://]host[:port][/path]", port 80 when none is given):
    // a POST of `body` as multipart form data, or a GET without one. The response buffer is
    // emptied first and receives at most answerBytes of the answer's start. Returns once the
    // exchange has ended or the time limit has passed; true when the request went out whole
    // and an answer began. False at once while another request of this client is under way.
    bool request(std::string_view url, Array<uint8_t>& response,
                 std::optional<std::span<const uint8_t>> body = std::nullopt);

    struct Target {
        std::string host;  // always with ":port"
        std::string path;  // from the first '/', query included; may be empty
    };
    [[nodiscard]] static Target splitUrl(std::string_view url);
    // The request's bytes as they go on the wire.
    [[nodiscard]] static std::string composeRequest(const Target& target,
                                                    std::optional<std::span<const uint8_t>> body);

private:
    static void onConnection(out_connection_c& connection, void* self);
    void exchange(out_connection_c& connection);

    std::chrono::milliseconds limit_;

    // The request state.
    CriticalSection requestLock_;
    bool busy_ = false;
    bool expired_ = false;
    out_connection_c* active_ = nullptr;
    Target target_;
    std::optional<std::span<const uint8_t>> body_;
    Array<uint8_t>* response_ = nullptr;
    bool result_ = false;
    std::atomic<bool> done_{false};
};

}  // namespace servlib
