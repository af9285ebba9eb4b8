/*
 * Runs one HTTP request at a time over a TCP connection served by its own thread. request() stores
 * the request's state under requestLock_, connects, and polls done_ while the connection's thread
 * goes through onConnection() to exchange(), which sends the request and reads the answer.
 * exchange() writes the caller's response buffer without the lock, so request() must not return
 * before done_ is set. When the limit passes, request() shuts the connection down and still waits
 * for done_.
 */
#include "servlib/servClientHttp.h"

#include <thread>

namespace servlib {

namespace {

constexpr std::string_view scheme = "http://";
constexpr std::string_view defaultPort = ":80";
constexpr auto pollInterval = std::chrono::milliseconds(1);

// Folds only the ASCII letters, so the result does not depend on the locale.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(text[i]) != lower(prefix[i]))
            return false;
    }
    return true;
}

}  // namespace

servclient_http_c::servclient_http_c(std::chrono::milliseconds limit)
    : serv_client_tcp_c(&servclient_http_c::onConnection, limit), limit_(limit) {}

servclient_http_c::~servclient_http_c() {
    // The connections' threads use this object's state: they end before it goes.
    stop();
}

servclient_http_c::Target servclient_http_c::splitUrl(std::string_view url) {
    if (startsWithNoCase(url, scheme))
        url.remove_prefix(scheme.size());
    Target target;
    const size_t slash = url.find('/');
    target.host = std::string(url.substr(0, slash));
    if (slash != std::string_view::npos)
        target.path = std::string(url.substr(slash));
    if (target.host.find(':') == std::string::npos)
        target.host += defaultPort;
    return target;
}

std::string servclient_http_c::composeRequest(const Target& target,
                                              std::optional<std::span<const uint8_t>> body) {
    std::string request;
    if (!body) {
        request = "GET " + target.path + " HTTP/1.1\r\nHost: " + target.host + "\r\n\r\n";
        return request;
    }
    request = "POST " + target.path + " HTTP/1.1\r\nHost: " + target.host + "\r\n";
    request += "Content-Length: " + std::to_string(body->size()) + "\r\n";
    request += "Content-Type: multipart/form-data; boundary=" + std::string(multipartBoundary) + "\r\n\r\n";
    // The body goes out as it is, so the caller must already have framed its parts with
    // multipartBoundary.
    request.append(reinterpret_cast<const char*>(body->data()), body->size());
    return request;
}

bool servclient_http_c::request(std::string_view url, Array<uint8_t>& response,
                                std::optional<std::span<const uint8_t>> body) {
    response.resize(0);
    {
        const CriticalSectionGuard guard(requestLock_);
        if (busy_)
            return false;
        busy_ = true;
        expired_ = false;
        target_ = splitUrl(url);
        // Only the view is kept, not the bytes; the caller's buffer must stay alive until
        // request() returns.
        body_ = body;
        response_ = &response;
        result_ = false;
        done_.store(false);
    }
    // The clock starts before connect(), so time spent connecting counts towards the limit.
    const auto deadline = std::chrono::steady_clock::now() + limit_;
    if (connect(target_.host, this)) {
        bool shutDown = false;
        while (!done_.load()) {
            if (!shutDown && std::chrono::steady_clock::now() >= deadline) {
                // Ends the exchange's waits at once; a connection whose exchange has not begun
                // yet finds the request expired and leaves.
                const CriticalSectionGuard guard(requestLock_);
                expired_ = true;
                // The lock keeps active_ valid during the call: exchange() clears it under the
                // same lock before the connection can go away.
                if (active_ != nullptr)
                    active_->close();
                shutDown = true;
            }
            std::this_thread::sleep_for(pollInterval);
        }
    }
    const CriticalSectionGuard guard(requestLock_);
    busy_ = false;
    response_ = nullptr;
    body_.reset();
    return result_;
}

void servclient_http_c::onConnection(out_connection_c& connection, void* self) {
    static_cast<servclient_http_c*>(self)->exchange(connection);
}

void servclient_http_c::exchange(out_connection_c& connection) {
    std::string request;
    Array<uint8_t>* response = nullptr;
    {
        const CriticalSectionGuard guard(requestLock_);
        // Another connection is already serving the request and will set done_ itself.
        if (active_ != nullptr)
            return;
        // done_ must be set on this path too, or request() would wait for ever. result_ is still
        // false from the start of the request.
        if (connection.isClosed() || expired_ || !busy_) {
            done_.store(true);
            return;
        }
        active_ = &connection;
        request = composeRequest(target_, body_);
        response = response_;
    }
    const bool sent = connection.write({reinterpret_cast<const uint8_t*>(request.data()), request.size()});
    bool answered = false;
    // The answer is read even after a failed write, so the response can hold bytes although
    // request() returns false.
    if (!connection.isClosed())
        answered = connection.readAvailable(*response, answerBytes);
    const CriticalSectionGuard guard(requestLock_);
    active_ = nullptr;
    result_ = sent && answered;
    // Set last, after result_ is stored and the response is complete, since request() stops
    // waiting as soon as it sees this.
    done_.store(true);
}

}  // namespace servlib
