/*
 * Performs blocking GETs through libcurl and gathers each answer in two strings. The constructor
 * sets the options once and send changes just the URL, so one object can make several requests in
 * turn. While curl_easy_perform runs, libcurl hands the data to appendBody and appendHeader, which
 * find their object through the pointer stored in the handle. The objects share a user count: the
 * first live one starts libcurl's global state and the last one ends it.
 */
#include "http/httpcurl.h"

#include "kernel/logs.h"

#include <curl/curl.h>

#include <mutex>

namespace http {
namespace {

// libcurl's global set-up is not thread-safe and must pair with its clean-up; it is counted
// over the live requests under one lock.
std::mutex globalInitLock;
int globalUsers = 0;
CURLcode globalInitStatus_ = CURLE_OK;

CURLcode currentInitStatus() {
    // Another thread's constructor may be writing the status, so even this read takes the lock.
    std::lock_guard<std::mutex> guard(globalInitLock);
    return globalInitStatus_;
}

}  // namespace

HttpSyncRequest::HttpSyncRequest() {
    {
        std::lock_guard<std::mutex> guard(globalInitLock);
        if (globalUsers++ == 0) {
            globalInitStatus_ = curl_global_init(CURL_GLOBAL_ALL);
        }
    }
    CURL* curl = curl_easy_init();
    handle_ = curl;
    // The object is already counted as a user, so the destructor still has to run its count down.
    // send then reports CURLE_FAILED_INIT.
    if (curl == nullptr) {
        return;
    }
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &HttpSyncRequest::appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &HttpSyncRequest::appendHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stallTimeoutSeconds);
    // Requests run on several threads; libcurl must not use signals for its time limits.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
}

HttpSyncRequest::~HttpSyncRequest() {
    if (handle_ != nullptr) {
        // The easy handle must be gone before the global clean-up below can run.
        curl_easy_cleanup(static_cast<CURL*>(handle_));
    }
    std::lock_guard<std::mutex> guard(globalInitLock);
    if (--globalUsers == 0 && globalInitStatus_ == CURLE_OK) {
        curl_global_cleanup();
    }
}

std::size_t HttpSyncRequest::appendBody(char* data, std::size_t size, std::size_t count, void* self) {
    static_cast<HttpSyncRequest*>(self)->body_.append(data, size * count);
    // libcurl aborts the transfer when a callback returns another number than it was given.
    return size * count;
}

std::size_t HttpSyncRequest::appendHeader(char* data, std::size_t size, std::size_t count, void* self) {
    // Redirects are followed, so the header lines of each response on the way collect here, not
    // just the last one's.
    static_cast<HttpSyncRequest*>(self)->headers_.append(data, size * count);
    return size * count;
}

int HttpSyncRequest::send(const std::string& url, long* httpCode) {
    // Emptied first, so a failed request cannot show the previous answer; a broken transfer may
    // still leave a partial one.
    body_.clear();
    headers_.clear();
    const CURLcode initStatus = currentInitStatus();
    if (initStatus != CURLE_OK) {
        LOG(LL_WARNING, "globalInitStatus_ %i", static_cast<int>(initStatus));
        return resultNotInitialised;
    }
    auto* curl = static_cast<CURL*>(handle_);
    CURLcode result = CURLE_FAILED_INIT;
    if (curl != nullptr) {
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        LOG(LL_DEBUG, "Query URL: '%s'", url.c_str());
        result = curl_easy_perform(curl);
    }
    if (result != CURLE_OK) {
        LOG(LL_WARNING, "RetCode %i for: '%s'", static_cast<int>(result), url.c_str());
        return static_cast<int>(result);
    }
    if (httpCode != nullptr) {
        long code = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        *httpCode = code;
        LOG(LL_DEBUG, "Query http response code: '%i'", static_cast<int>(code));
    }
    return 0;
}

}  // namespace http
