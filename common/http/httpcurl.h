#pragma once
// One blocking HTTP GET through libcurl, collecting the answer's body and header lines in
// memory. Used for the small checksum resources, where redirects must be followed and a connect
// time limit is wanted. Each object belongs to one thread; any number may live at once.

#include <string>

namespace http {

class HttpSyncRequest {
public:
    // libcurl's process-wide initialisation failed; no transfer is attempted.
    static constexpr int resultNotInitialised = 2;
    static constexpr long connectTimeoutSeconds = 10;
    // A transfer that moves less than one byte per second for this long is abandoned, so a
    // server that stops answering cannot hold the caller long (the start-up asks for the
    // launcher's checksum right after its own requests to the same server).
    static constexpr long stallTimeoutSeconds = 10;

    HttpSyncRequest();
    ~HttpSyncRequest();
    HttpSyncRequest(const HttpSyncRequest&) = delete;
    HttpSyncRequest& operator=(const HttpSyncRequest&) = delete;

    // GETs `url` (an address without a scheme is plain HTTP). Answers 0 on any HTTP answer,
    // whatever its status, else libcurl's result code or `resultNotInitialised`. `httpCode`,
    // when given, receives the final status and stays unchanged when the transfer failed.
    [[nodiscard]] int send(const std::string& url, long* httpCode = nullptr);

    [[nodiscard]] const std::string& body() const { return body_; }
    [[nodiscard]] const std::string& headers() const { return headers_; }

private:
    static std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t appendHeader(char* data, std::size_t size, std::size_t count, void* self);

    void* handle_ = nullptr;  // the libcurl easy handle
    std::string body_;
    std::string headers_;
};

}  // namespace http
