#pragma once
// A crash-report server for tests: it accepts "POST /sendCrash.php" with a multipart form body,
// checks the request's framing (Content-Length, the form's boundary lines, each part's head)
// and keeps every request with its query fields and parts; with a folder it also stores each
// part there as "N-NAME" (N the request's number from 0). It answers "200 OK", or, told so,
// never answers and holds the connection until the client gives up.
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/scriptedServer.h"

namespace testsupport {

struct FormPart {
    std::string name;
    std::optional<std::string> filename;
    std::string contentType;
    std::string content;
};

struct ReceivedReport {
    std::string method;
    std::string path;                          // the target without its query
    std::map<std::string, std::string> query;  // field → value, as sent (no decoding)
    std::string head;
    std::string body;
    std::vector<FormPart> parts;
    std::string problem;  // empty when the request is a well-formed report
};

// Splits a multipart form body; false with the reason in `problem` when its framing is wrong.
[[nodiscard]] bool parseMultipart(std::string_view body, std::string_view boundary,
                                  std::vector<FormPart>& parts, std::string& problem);

class ReportReceiver {
public:
    enum class Answer { ok, never };

    explicit ReportReceiver(Answer answer = Answer::ok, std::filesystem::path store = {});
    ~ReportReceiver();
    ReportReceiver(const ReportReceiver&) = delete;
    ReportReceiver& operator=(const ReportReceiver&) = delete;

    // "127.0.0.1:PORT", the value of the launcher's report_server.
    [[nodiscard]] std::string address() const { return server_->address(); }
    [[nodiscard]] std::vector<ReceivedReport> reports() const;
    [[nodiscard]] int connectionCount() const { return server_->connectionCount(); }
    // Whether `count` requests have arrived within `limit`.
    [[nodiscard]] bool waitForReports(std::size_t count, std::chrono::milliseconds limit) const;

private:
    void serve(ScriptedConnection& connection);

    Answer answer_;
    std::filesystem::path store_;
    mutable std::mutex lock_;
    std::vector<ReceivedReport> reports_;
    std::unique_ptr<ScriptedServer> server_;
};

}  // namespace testsupport
